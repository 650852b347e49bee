#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <fstream>
#include <iterator>
#include <optional>

#include "filters/FilterRules.h"
#include "highlight/HighlightRules.h"
#include "settings/QtSettingsStore.h"

namespace wirelens {
namespace {

class QtSettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    Reset();
  }
  void TearDown() override { Reset(); }
  static void Reset() {
    g_FilterRules.clear();
    g_EnableFilters = 1;
    g_HighlightRules.clear();
    g_EnableHighlighting = 1;
  }
  std::string IniPath() const { return dir.filePath("wirelens.ini").toStdString(); }
  QTemporaryDir dir;
};

TEST_F(QtSettingsStoreTest, BothRuleListsRoundTripThroughAnIniFile) {
  const std::string oddBytes("caf\xe9 \xff\xfe\x80 \\ \" , ; = [x] %41 @ByteArray(", 37);
  for (int i = 0; i < 11; ++i)
    g_FilterRules.push_back({i % 2, i % 3, "X-Rule-" + std::to_string(i) + ":", "value" + std::to_string(i)});
  g_FilterRules[3].value = oddBytes;
  g_FilterRules[4].name = "If URL contains";
  g_FilterRules[4].value = "\"" + std::string(1500, 'p') + "\"";
  g_EnableFilters = 0;
  for (int i = 0; i < 11; ++i)
    g_HighlightRules.push_back({i % 5, i % 4, i + 0.5, -1, 0x00FF00FFu + static_cast<uint32_t>(i), i % 2});
  g_EnableHighlighting = 0;
  const std::vector<FILTER_RULE> filters = g_FilterRules;
  const std::vector<HIGHLIGHT_RULE> highlights = g_HighlightRules;
  {
    CQtSettingsStore store(IniPath());
    SaveFilterRules(store);
    SaveHighlightingRules(store);
    ASSERT_TRUE(store.Sync());
  }
  Reset();
  {
    CQtSettingsStore store(IniPath());
    LoadFilterRules(store);
    LoadHighlightingRules(store);
  }
  EXPECT_EQ(g_EnableFilters, 0);
  EXPECT_EQ(g_EnableHighlighting, 0);
  const std::vector<std::size_t> order = {0, 1, 10, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_EQ(g_FilterRules.size(), order.size());
  ASSERT_EQ(g_HighlightRules.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(g_FilterRules[i], filters[order[i]]) << i;
    HIGHLIGHT_RULE expected = highlights[order[i]];
    expected.value2 = 4294966.296;  // -1 in thousandths, read back unsigned
    EXPECT_EQ(g_HighlightRules[i], expected) << i;
  }
}

TEST_F(QtSettingsStoreTest, RuleKeysAreGroupsUnderTheApplication) {
  g_FilterRules = {{FILTER_SHOW_ONLY_MATCHING, FILTER_DIR_REQUEST, "Host:", "example"}};
  g_HighlightRules = {{HIGHLIGHT_TIME_TAKEN, HIGHLIGHT_BETWEEN, 0.5, 2.25, 0xC600, 1}};
  {
    CQtSettingsStore store(IniPath());
    SaveFilterRules(store);
    SaveHighlightingRules(store);
  }
  QSettings ini(QString::fromStdString(IniPath()), QSettings::IniFormat);
  EXPECT_EQ(ini.childGroups(), (QStringList{"Filters", "HighlightingRules"}));
  EXPECT_EQ(ini.value("Filters/EnableFilters").toUInt(), 1u);
  EXPECT_EQ(ini.value("Filters/0/Mode").toUInt(), 1u);
  EXPECT_EQ(ini.value("Filters/0/Name").toByteArray(), QByteArray("Host:"));
  EXPECT_EQ(ini.value("HighlightingRules/EnableHighlighting").toUInt(), 1u);
  EXPECT_EQ(ini.value("HighlightingRules/0/Value1").toUInt(), 500u);
  EXPECT_EQ(ini.value("HighlightingRules/0/Value2").toUInt(), 2250u);
  EXPECT_EQ(ini.value("HighlightingRules/0/Color").toUInt(), 0xC600u);
}

TEST_F(QtSettingsStoreTest, StoreOperations) {
  const std::string key = "Software\\Tollwick\\Wirelens\\Test";
  const std::string bytes("\0a\xff\r\n\"b\\", 8);
  {
    CQtSettingsStore store(IniPath());
    const uint32_t dwords[] = {0, 1, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    for (uint32_t value : dwords) {
      store.WriteDword(key, "D", value);
      EXPECT_EQ(store.ReadDword(key, "D"), value);
    }
    store.WriteText(key, "T", bytes);
    EXPECT_EQ(store.ReadText(key, "T"), bytes);
    EXPECT_EQ(store.ReadDword(key, "T"), std::nullopt);  // a text is no number
    EXPECT_EQ(store.ReadText(key, "Missing"), std::nullopt);
    for (const char* sub : {"2", "B", "10", "a", "1", "0"}) store.WriteDword(key + "\\" + sub, "V", 1);
    EXPECT_EQ(store.Subkeys(key), (std::vector<std::string>{"0", "1", "10", "2", "a", "B"}));
    EXPECT_TRUE(store.KeyExists("SOFTWARE\\Tollwick\\Wirelens\\Test\\10"));
    EXPECT_TRUE(store.DeleteKey(key));
    EXPECT_FALSE(store.KeyExists(key));
    EXPECT_TRUE(store.Subkeys(key).empty());
    EXPECT_FALSE(store.DeleteKey(key));
    store.WriteText(key, "T", bytes);
  }
  CQtSettingsStore reopened(IniPath());
  EXPECT_EQ(reopened.ReadText(key, "T"), bytes);
}

TEST_F(QtSettingsStoreTest, HandWrittenValuesAreRead) {
  {
    QSettings ini(QString::fromStdString(IniPath()), QSettings::IniFormat);
    ini.setValue("Filters/EnableFilters", -1);
    ini.setValue("Filters/0/Mode", "1");
    ini.setValue("Filters/0/Name", QString("User-Agent:"));
    ini.setValue("Filters/0/Value", QString("mozilla"));
  }
  CQtSettingsStore store(IniPath());
  LoadFilterRules(store);
  EXPECT_EQ(g_EnableFilters, -1);
  ASSERT_EQ(g_FilterRules.size(), 1u);
  EXPECT_EQ(g_FilterRules[0], (FILTER_RULE{FILTER_SHOW_ONLY_MATCHING, FILTER_DIR_REQUEST, "User-Agent:", "mozilla"}));
}

// A hand-written file read and saved back keeps its texts as text, as typed
// in it; only bytes that are not UTF-8 need the byte-array form.
TEST_F(QtSettingsStoreTest, SavedRulesOfAHandWrittenFileStayPlainText) {
  {
    std::ofstream ini(IniPath());
    ini << "[Filters]\n"
           "EnableFilters=1\n"
           "0\\Mode=1\n"
           "0\\Name=Host:\n"
           "0\\Value=example.com\n"
           "1\\Mode=0\n"
           "1\\Name=\"If URL contains\"\n"
           "1\\Value=\"ads; tracking\"\n"
           "\n"
           "[HighlightingRules]\n"
           "EnableHighlighting=1\n"
           "0\\Column=4\n"
           "0\\Expression=2\n"
           "0\\Value1=1500\n"
           "0\\Color=255\n"
           "0\\Bold=1\n";
  }
  std::vector<FILTER_RULE> loaded;
  {
    CQtSettingsStore store(IniPath());
    LoadFilterRules(store);
    LoadHighlightingRules(store);
    loaded = g_FilterRules;
    SaveFilterRules(store);
    SaveHighlightingRules(store);
    ASSERT_TRUE(store.Sync());
  }
  std::ifstream saved(IniPath());
  const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("@ByteArray"), std::string::npos) << text;
  for (const char* line : {"0\\Name=Host:\n", "0\\Value=example.com\n", "1\\Name=If URL contains\n",
                           "1\\Value=\"ads; tracking\"\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  Reset();
  CQtSettingsStore store(IniPath());
  LoadFilterRules(store);
  EXPECT_EQ(g_FilterRules, loaded);
  ASSERT_EQ(g_FilterRules.size(), 2u);
  EXPECT_EQ(g_FilterRules[1].value, "ads; tracking");
}

// Texts the INI syntax must escape come back whole, written as text.
TEST_F(QtSettingsStoreTest, Utf8TextsRoundTripAsPlainText) {
  const std::string key = "Software\\Tollwick\\Wirelens\\Test";
  const std::vector<std::string> texts = {"",
                                          " padded ",
                                          "a,b",
                                          "a;b=c",
                                          "\"quoted\" \\ back",
                                          "@ByteArray(x)",
                                          "@@",
                                          "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x94\x8d",
                                          "\xef\xbb\xbfmarked",
                                          std::string("nul\0tab\tline\r\n\x01\x7f", 16)};
  {
    CQtSettingsStore store(IniPath());
    for (std::size_t i = 0; i < texts.size(); ++i) store.WriteText(key, "T" + std::to_string(i), texts[i]);
    ASSERT_TRUE(store.Sync());
  }
  std::ifstream saved(IniPath());
  const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("=@ByteArray"), std::string::npos) << text;  // "@@" is the escaped text
  CQtSettingsStore store(IniPath());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(store.ReadText(key, "T" + std::to_string(i)), texts[i]) << i;
}

// What the INI syntax makes of values typed into the file: quotes are
// syntax, a bare ';' starts a comment, and a bare ',' makes a list, which is
// an error naming the key rather than an empty rule.
TEST_F(QtSettingsStoreTest, HandTypedIniValuesReadAsTheSyntaxSaysAndListsAreErrors) {
  {
    std::ofstream ini(IniPath());
    ini << "[Filters]\n"
           "0\\Value=\"ads\"\n"
           "1\\Value=\"a; b\"\n"
           "2\\Value=a; b\n"
           "3\\Value=\"a,b\"\n"
           "4\\Value=\"\\\"quoted\\\"\"\n"
           "5\\Value=a,b\n"
           "5\\Mode=x\n";
  }
  CQtSettingsStore store(IniPath());
  struct Case {
    const char* key;
    std::optional<std::string> text;
  };
  for (const Case& c : {Case{"0", "ads"}, Case{"1", "a; b"}, Case{"2", "a"}, Case{"3", "a,b"},
                        Case{"4", "\"quoted\""}, Case{"5", std::nullopt}}) {
    EXPECT_EQ(store.ReadText(SubkeyPath(FILTERS_KEY_PATH, c.key), "Value"), c.text) << c.key;
  }
  EXPECT_EQ(store.ReadDword(SubkeyPath(FILTERS_KEY_PATH, "5"), "Mode"), std::nullopt);
  EXPECT_EQ(store.Errors(), (std::vector<std::string>{
                                "Filters/5/Value: reads as a list: put a value with a comma between double quotes",
                                "Filters/5/Mode: not a 32-bit number"}));
}

}  // namespace
}  // namespace wirelens
