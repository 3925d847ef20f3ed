/*
 * Builds a large favorites list as text for size and compression tests. List makes a fresh maker
 * whose Make first fills a vocabulary of made-up words and site names, then writes folders with
 * their links. Link and Title draw words and sites through Skewed, so a few of them come back
 * often. Every draw comes from one xorshift state with a fixed seed, taken in a fixed order, so
 * changing the order or number of draws changes every list that follows.
 */
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A favorites list of n links as people's lists look, for sizes and compression that a list of
// numbered links would flatter: sites from a long tail with a few big ones, titles and paths
// from a vocabulary of common and rare words, ids and queries where sites have them, folders
// of a few to a few hundred links up to four deep. The same n gives the same list.
class RealisticFavorites {
 public:
  // A fresh maker on each call starts the state over, which is why equal n gives equal lists.
  static std::string List(long n) {
    RealisticFavorites maker;
    return maker.Make(n);
  }

 private:
  std::uint64_t m_state = 0x9E3779B97F4A7C15ull;
  std::vector<std::string> m_words;
  std::vector<std::string> m_sites;

  std::uint64_t Next() {
    // xorshift64*
    m_state ^= m_state >> 12;
    m_state ^= m_state << 25;
    m_state ^= m_state >> 27;
    return m_state * 0x2545F4914F6CDD1Dull;
  }
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
  bool Chance(int percent) { return Below(100) < static_cast<std::size_t>(percent); }
  // An index by Zipf's law (the k-th most common about 1/k as often as the first): words in
  // text, and the sites people keep links to.
  std::size_t Skewed(std::size_t n) {
    // u is uniform from 0 up to below 1, built from the top 53 bits of a draw; the index is k when
    // (n+1)^u - 1 lies in [k, k+1), a chance of log((k+2)/(k+1)) / log(n+1). Example: n = 9 gives
    // index 0 about 30% of the time and index 8 about 5%.
    const double u = static_cast<double>(Next() >> 11) / 9007199254740992.0;
    return static_cast<std::size_t>(std::exp(u * std::log(static_cast<double>(n) + 1.0)) - 1.0) % n;
  }

  std::string Word() {
    static constexpr std::array<const char*, 22> kOnsets = {
        "b", "c", "d", "f", "g", "h",  "k",  "l",  "m",  "n",  "p",
        "r", "s", "t", "v", "w", "st", "tr", "ch", "sh", "pl", "gr"};
    static constexpr std::array<const char*, 12> kVowels = {"a",  "e",  "i",  "o", "u",  "ea",
                                                            "ou", "io", "ai", "y", "ee", "oa"};
    static constexpr std::array<const char*, 12> kCodas = {"",   "n",  "r",  "s",  "t",  "l",
                                                           "ng", "ck", "rd", "st", "nt", "m"};
    std::string word;
    // One to four syllables: 1 plus 0 to 2, plus one more one time in five.
    const std::size_t syllables = 1 + Below(3) + (Chance(20) ? 1 : 0);
    for (std::size_t i = 0; i < syllables; ++i) {
      word += kOnsets[Below(kOnsets.size())];
      word += kVowels[Below(kVowels.size())];
      if (Chance(40)) word += kCodas[Below(kCodas.size())];
    }
    return word;
  }

  void MakeVocabulary() {
    for (int i = 0; i < 30000; ++i) m_words.push_back(Word());
    static constexpr std::array<const char*, 24> kBig = {"github.com",
                                                         "stackoverflow.com",
                                                         "en.wikipedia.org",
                                                         "www.youtube.com",
                                                         "medium.com",
                                                         "www.reddit.com",
                                                         "news.ycombinator.com",
                                                         "docs.python.org",
                                                         "www.amazon.com",
                                                         "www.nytimes.com",
                                                         "developer.mozilla.org",
                                                         "www.bbc.co.uk",
                                                         "arxiv.org",
                                                         "www.theguardian.com",
                                                         "twitter.com",
                                                         "www.linkedin.com",
                                                         "cppreference.com",
                                                         "www.imdb.com",
                                                         "maps.google.com",
                                                         "www.ebay.com",
                                                         "de.wikipedia.org",
                                                         "www.heise.de",
                                                         "lwn.net",
                                                         "www.etsy.com"};
    // The big sites go first, so Skewed's low and most frequent indexes land on them and Link's
    // switch can find them by index.
    for (const char* site : kBig) m_sites.push_back(site);
    static constexpr std::array<const char*, 9> kTlds = {".com",   ".org", ".net",  ".de",  ".io",
                                                         ".co.uk", ".fr",  ".info", ".blog"};
    for (int i = 0; i < 120000; ++i) {
      std::string site = Chance(45) ? "www." : "";
      site += m_words[Below(m_words.size())];
      // The first word is drawn uniformly and a second, in 35% of sites, by Skewed, joined by a
      // hyphen half the time.
      if (Chance(35)) site += (Chance(50) ? "-" : "") + m_words[Skewed(m_words.size())];
      site += kTlds[Skewed(kTlds.size())];
      m_sites.push_back(site);
    }
  }

  // A page's title: a few words of text, often with its site's name after it.
  std::string Title(std::vector<std::string>& words) {
    std::string title;
    // Two to eight words, each also appended to words for the caller's slug or repository name.
    const std::size_t count = 2 + Below(7);
    for (std::size_t i = 0; i < count; ++i) {
      words.push_back(m_words[Skewed(m_words.size())]);
      std::string word = words.back();
      // Every word begins with a lowercase onset letter, so subtracting 32 gives its ASCII
      // capital; the first word always, the others 30% of the time.
      if (i == 0 || Chance(30)) word[0] = static_cast<char>(word[0] - 32);
      title += (i ? " " : "") + word;
    }
    if (Chance(10)) title += " (" + std::to_string(1990 + Below(37)) + ")";
    return title;
  }

  std::string Id(std::size_t length) {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string id;
    // Below(64) never reaches the terminating null at kChars[64].
    for (std::size_t i = 0; i < length; ++i) id += kChars[Below(64)];
    return id;
  }

  // The title's words as a path segment, as most sites name their pages.
  static std::string Slug(const std::vector<std::string>& words) {
    std::string slug;
    for (const std::string& word : words) slug += (slug.empty() ? "" : "-") + word;
    return slug;
  }

  // The site's name as titles carry it: "Name - Site".
  static std::string SiteName(const std::string& site) {
    std::string name = site.starts_with("www.") ? site.substr(4) : site;
    name = name.substr(0, name.find('.'));
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z')
      name[0] = static_cast<char>(name[0] - 32);
    return name;
  }

  // One link: its title and its address.
  std::string Link() {
    std::vector<std::string> words;
    std::string title = Title(words);
    // Indexes below 24 are the big sites in kBig's order, which the cases below rely on.
    const std::size_t site = Skewed(m_sites.size());
    std::string url = (Chance(88) ? "https://" : "http://") + m_sites[site];
    switch (site) {
      case 0:  // github.com
        url += "/" + m_words[Skewed(m_words.size())] + "/" + words[0] +
               (Chance(30) ? "/issues/" + std::to_string(1 + Below(40000)) : "");
        title = words[0] + ": " + title + " - GitHub";
        break;
      case 1:  // stackoverflow.com
        url += "/questions/" + std::to_string(1000000 + Below(78000000)) + "/" + Slug(words);
        title += " - Stack Overflow";
        break;
      case 2:
      case 20:  // the wikipedias
        // At most three words joined by hyphens, first letter capitalised; the same string names
        // the page in the URL.
        words.resize(std::min<std::size_t>(words.size(), 3));
        title = Slug(words);
        title[0] = static_cast<char>(title[0] - 32);
        url += "/wiki/" + title;
        title += " - Wikipedia";
        break;
      case 3:  // youtube
        url += "/watch?v=" + Id(11) + (Chance(20) ? "&t=" + std::to_string(Below(3600)) : "");
        title += " - YouTube";
        break;
      default: {
        // Zero to two path segments, each a common word or, one time in five, a pair of numbers
        // such as "2015/7".
        const std::size_t folders = Below(3);
        for (std::size_t i = 0; i < folders; ++i) {
          url += "/";
          url += Chance(20) ? std::to_string(2000 + Below(27)) + "/" + std::to_string(1 + Below(12))
                            : m_words[Skewed(m_words.size())];
        }
        // Then the page: a slug in 65% of links (30% of those ending in ".html"), else a number in
        // 40% of the rest, else a bare slash.
        if (Chance(65)) {
          url += "/" + Slug(words) + (Chance(30) ? ".html" : "");
        } else if (Chance(40)) {
          url += "/" + std::to_string(Below(10000000));
        } else {
          url += "/";
        }
        if (Chance(10)) url += "?id=" + std::to_string(Below(100000));
        // "?" starts the query only when none is there yet, so an id and a ref join as
        // "?id=…&ref=…".
        if (Chance(4)) url += (url.find('?') == std::string::npos ? "?" : "&") + ("ref=" + Id(8));
        if (Chance(35)) title += (Chance(50) ? " - " : " | ") + SiteName(m_sites[site]);
      }
    }
    // Title and address share one line, split by the byte 0x01.
    return title + '\x01' + url;
  }

  std::string Make(long n) {
    MakeVocabulary();
    // The first line is the top folder; each folder's line is indented by its depth in tabs, and
    // its links by one tab more.
    std::string list = "Favorites\r\n";
    list.reserve(static_cast<std::size_t>(n) * 100);
    long made = 0;
    int depth = 1;
    while (made < n) {
      // A folder, one level deeper, as deep, or up again; then its links.
      if (depth < 4 && Chance(35)) {
        ++depth;
      } else if (depth > 1 && Chance(45)) {
        depth = 1 + static_cast<int>(Below(static_cast<std::size_t>(depth)));
      }
      list.append(static_cast<std::size_t>(depth), '\t');
      std::vector<std::string> words;
      // The folder's name is a title cut to 40 characters; its words are not used.
      list += Title(words).substr(0, 40) + "\r\n";
      // 3 to 302 links per folder, skewed toward few, and never more than n still needs: n = 10
      // may give one folder of 10.
      const long links = std::min<long>(n - made, 3 + static_cast<long>(Skewed(300)));
      for (long i = 0; i < links; ++i) {
        list.append(static_cast<std::size_t>(depth + 1), '\t');
        list += Link() + "\r\n";
      }
      made += links;
    }
    return list;
  }
};

}  // namespace testsupport
