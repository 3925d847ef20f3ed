#pragma once

#include <string>

#include "settings/CPropertyPage.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QRadioButton;

// Page 0 of the settings sheet: how the favorites list is stored on a server, and the account.
class CPageSaveMethod : public CPropertyPage {
  Q_OBJECT
 public:
  CPageSaveMethod();

  void DoDataExchange(bool saveAndValidate) override;
  bool OnInitDialog() override;
  bool OnApply() override;

  void OnThroughEmail();
  void OnThroughFtp();
  void OnTestAccount();
  void OnStoreAddress();
  void OnFieldChanged();

  // 0 e-mail, 1 the user's FTP server, 2 the test account, 3 a store address; -1 none chosen
  int m_nMethod = 0;
  std::string m_strPop3;
  std::string m_strSmtp;
  std::string m_strFtp;
  std::string m_strStore;
  std::string m_strUser;
  std::string m_strPass;
  bool m_bEncrypt = false;  // the server copy encrypted with the passphrase
  std::string m_strPassphrase;

 protected:
  void ResetControls() override;

 private:
  QLineEdit* AddField(const char* label, int id, int labelX, int labelY, int labelWidth, int x,
                      int y, int width);

  QButtonGroup* m_methods;
  QLineEdit* m_editPop3;
  QLineEdit* m_editSmtp;
  QLineEdit* m_editFtp;
  QLineEdit* m_editStore;
  QLineEdit* m_editUser;
  QLineEdit* m_editPass;
  QCheckBox* m_checkEncrypt;
  QLineEdit* m_editPassphrase;
  // As read when the page opened: only what the user changed is written back.
  bool m_bStoredEncrypt = false;
  std::string m_strStoredPassphrase;
};
