#pragma once

#include "settings/CPropertyPage.h"

class QButtonGroup;
class QCheckBox;

// The settings sheet's "Automatic sync" page: how often the window syncs both ways by itself
// (never, every 15 minutes, every hour, every day), and whether once as it opens.
class CPageAutoSync : public CPropertyPage {
  Q_OBJECT
 public:
  CPageAutoSync();

  void DoDataExchange(bool saveAndValidate) override;
  bool OnInitDialog() override;
  bool OnApply() override;
  void OnFieldChanged();

  int m_nEvery = 0;    // keys::kAutoSync
  int m_bAtStart = 0;  // keys::kAutoSyncAtStart

 protected:
  void ResetControls() override;

 private:
  QButtonGroup* m_every;
  QCheckBox* m_atStart;
};
