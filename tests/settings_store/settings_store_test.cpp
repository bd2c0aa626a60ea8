// The settings file: first use, section writes, tolerant reading, and the
// three guarantees a broken home directory or disk must not break (atomic
// replace, defaults for what the file lacks, ~/.config created).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <vector>

#include "XML_Reader.h"
#include "XML_Writer.h"
#include "settings_compare.h"
#include "xml_class.h"

namespace {

// The exact document a new store writes: every default, this order, these
// indents.
const char kDefaultDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<data>\n"
    "    <easysetting>\n"
    "        <ENVIRONMENT>Indoor</ENVIRONMENT>\n"
    "        <USE>Write</USE>\n"
    "    </easysetting>\n"
    "    <setting>\n"
    "        <ALL_EN>1</ALL_EN>\n"
    "        <RB_EN>1</RB_EN>\n"
    "        <RB_DURATION>1500</RB_DURATION>\n"
    "        <RB_RAN>3</RB_RAN>\n"
    "        <DB_SPEED>600</DB_SPEED>\n"
    "        <DB_RAN>30</DB_RAN>\n"
    "        <WHEEL_EN>1</WHEEL_EN>\n"
    "        <WHEEL_SEN>2</WHEEL_SEN>\n"
    "    </setting>\n"
    "    <smoothing>\n"
    "        <SMO_EN>1</SMO_EN>\n"
    "        <SMO_LV>5</SMO_LV>\n"
    "    </smoothing>\n"
    "    <connect>\n"
    "        <CONNECT>1</CONNECT>\n"
    "        <TUIO_EN>0</TUIO_EN>\n"
    "        <OS_EN>1</OS_EN>\n"
    "        <UARTPORT>COM1</UARTPORT>\n"
    "        <BAUDRATE>12</BAUDRATE>\n"
    "        <DATABITS>3</DATABITS>\n"
    "        <FLOWCONTROL>0</FLOWCONTROL>\n"
    "        <PARITY>0</PARITY>\n"
    "        <STOPBITS>0</STOPBITS>\n"
    "        <TIMEOUT>500</TIMEOUT>\n"
    "    </connect>\n"
    "</data>\n";

// A file in which every value differs from its default.
XML_DATA customData() {
  XML_DATA d;
  d.EasySettingData = {QStringLiteral("Rain"), QStringLiteral("Percussion")};
  d.SettingData = {0, 0, 2000, 5, 900, 60, 0, 3};
  d.SmoothingData = {0, 9};
  d.ConnectData.connect = 2;
  d.ConnectData.TUIO_en = 1;
  d.ConnectData.OS_en = 0;
  d.ConnectData.uartport = QStringLiteral("ttyS3");
  d.ConnectData.uartsetting = {BAUD115200, DATA_7, PAR_EVEN, STOP_2, FLOW_XONXOFF, 1200};
  return d;
}

QByteArray document(const XML_DATA& d) {
  QBuffer buf;
  buf.open(QIODevice::WriteOnly);
  xml_writer().write(&buf, d);
  return buf.data();
}

XML_DATA parse(const QByteArray& text) {
  QBuffer buf;
  buf.setData(text);
  buf.open(QIODevice::ReadOnly);
  return xml_reader().read(&buf);
}

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral(".config")));
  }

  QString configDir() const { return home.path() + QStringLiteral("/.config"); }
  QString path() const { return configDir() + QStringLiteral("/ForTessaron"); }

  void put(const QByteArray& text) const {
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(text), text.size());
  }
  QByteArray contents() const {
    QFile f(path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir home;
};

TEST_F(SettingsFile, PathIsTheHomeDirectoryConfigForTessaron) {
  EXPECT_EQ(XML_CLASS::fileName(), path());
}

TEST_F(SettingsFile, FirstReadCreatesTheFileWithEveryDefault) {
  XML_CLASS store;
  EXPECT_EQ(store.read_setting(), (SETTING_DATA{1, 1, 1500, 3, 600, 30, 1, 2}));
  EXPECT_EQ(QString::fromUtf8(contents()).toStdString(), kDefaultDocument);
  EXPECT_EQ(store.read_easysetting(), (EASYSETTING_DATA{QStringLiteral("Indoor"), QStringLiteral("Write")}));
  EXPECT_EQ(store.read_smoothing(), (SMOOTHING_DATA{1, 5}));
  EXPECT_EQ(parse(kDefaultDocument), xmlDataDefaults());
}

TEST_F(SettingsFile, FirstWriteCreatesTheFileWithDefaultsAroundTheSection) {
  XML_CLASS store;
  ASSERT_TRUE(store.write_smoothing({0, 7}));
  XML_DATA expected = xmlDataDefaults();
  expected.SmoothingData = {0, 7};
  EXPECT_EQ(parse(contents()), expected);
}

TEST_F(SettingsFile, WritingOneSectionLeavesTheOthersAsTheFileHadThem) {
  struct Case {
    const char* name;
    std::function<bool(XML_CLASS&)> write;
    std::function<void(XML_DATA&)> change;
  };
  const std::vector<Case> cases = {
      {"easysetting",
       [](XML_CLASS& s) { return s.write_easysetting({QStringLiteral("Indoor"), QStringLiteral("Multipoint")}); },
       [](XML_DATA& d) { d.EasySettingData = {QStringLiteral("Indoor"), QStringLiteral("Multipoint")}; }},
      {"setting", [](XML_CLASS& s) { return s.write_setting({1, 1, 500, 1, 300, 20, 1, 1}); },
       [](XML_DATA& d) { d.SettingData = {1, 1, 500, 1, 300, 20, 1, 1}; }},
      {"smoothing", [](XML_CLASS& s) { return s.write_smoothing({0, 7}); },
       [](XML_DATA& d) { d.SmoothingData = {0, 7}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The store has read the file before; another program then changed it.
    put(document(xmlDataDefaults()));
    XML_CLASS store;
    store.read_setting();
    put(document(customData()));
    ASSERT_TRUE(c.write(store));
    XML_DATA expected = customData();
    c.change(expected);
    EXPECT_EQ(parse(contents()), expected);
  }
}

TEST_F(SettingsFile, TextsAreEscapedAndReadBackUnchanged) {
  XML_CLASS store;
  const EASYSETTING_DATA odd{QStringLiteral("<in & out>"), QStringLiteral("\"Schreiben\" über")};
  ASSERT_TRUE(store.write_easysetting(odd));
  EXPECT_TRUE(contents().contains("<ENVIRONMENT>&lt;in &amp; out&gt;</ENVIRONMENT>"));
  EXPECT_EQ(XML_CLASS().read_easysetting(), odd);
}

TEST_F(SettingsFile, ReadsHandEditedFiles) {
  const SETTING_DATA d = xmlDataDefaults().SettingData;
  struct Case {
    const char* name;
    const char* text;
    SETTING_DATA expected;
  };
  const std::vector<Case> cases = {
      {"other order",
       "<data><setting><WHEEL_SEN>3</WHEEL_SEN><RB_DURATION>2000</RB_DURATION><ALL_EN>0</ALL_EN>"
       "<DB_RAN>50</DB_RAN><RB_EN>0</RB_EN><WHEEL_EN>0</WHEEL_EN><RB_RAN>4</RB_RAN><DB_SPEED>800</DB_SPEED>"
       "</setting></data>",
       {0, 0, 2000, 4, 800, 50, 0, 3}},
      {"unknown elements at every level",
       "<?xml version=\"1.0\"?><!-- edited --><data><extra a=\"1\"><RB_RAN>9</RB_RAN></extra>"
       "<setting><NOTE>x</NOTE><RB_RAN>4</RB_RAN><rb_ran>5</rb_ran></setting><more/></data>",
       {d.all_en, d.rb_en, d.rb_duration, 4, d.db_speed, d.db_ran, d.wheel_en, d.wheel_sen}},
      {"section order", "<data><connect/><setting><DB_SPEED>700</DB_SPEED></setting><easysetting/></data>",
       {d.all_en, d.rb_en, d.rb_duration, d.rb_ran, 700, d.db_ran, d.wheel_en, d.wheel_sen}},
      {"last of a repeated element wins", "<data><setting><RB_RAN>2</RB_RAN><RB_RAN>5</RB_RAN></setting></data>",
       {d.all_en, d.rb_en, d.rb_duration, 5, d.db_speed, d.db_ran, d.wheel_en, d.wheel_sen}},
      {"text that is not a number reads as 0",
       "<data><setting><RB_DURATION>abc</RB_DURATION><RB_RAN>3.5</RB_RAN></setting></data>",
       {d.all_en, d.rb_en, 0, 0, d.db_speed, d.db_ran, d.wheel_en, d.wheel_sen}},
      {"negative and out-of-range values are kept",
       "<data><setting><RB_DURATION>-7</RB_DURATION><WHEEL_SEN>40</WHEEL_SEN></setting></data>",
       {d.all_en, d.rb_en, -7, d.rb_ran, d.db_speed, d.db_ran, d.wheel_en, 40}},
      {"value outside its own section is not taken",
       "<data><smoothing><ALL_EN>0</ALL_EN></smoothing><ALL_EN>0</ALL_EN></data>", d},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.text);
    EXPECT_EQ(XML_CLASS().read_setting(), c.expected);
  }
}

TEST_F(SettingsFile, SerialEnumerationsAreStoredAsTheirNumbers) {
  put(document(customData()));
  const QByteArray text = contents();
  EXPECT_TRUE(text.contains("<BAUDRATE>19</BAUDRATE>"));
  EXPECT_TRUE(text.contains("<DATABITS>2</DATABITS>"));
  EXPECT_TRUE(text.contains("<FLOWCONTROL>2</FLOWCONTROL>"));
  EXPECT_TRUE(text.contains("<PARITY>2</PARITY>"));
  EXPECT_TRUE(text.contains("<STOPBITS>2</STOPBITS>"));
  EXPECT_TRUE(text.contains("<TIMEOUT>1200</TIMEOUT>"));
  EXPECT_EQ(parse(text), customData());
}

// A fresh store reads the default for whatever the file cannot give it:
// without that, a damaged file would switch touch off at the next link.
TEST_F(SettingsFile, FreshStoreReadsDefaultsForWhatTheFileLacks) {
  const XML_DATA d = xmlDataDefaults();
  SETTING_DATA firstOnly = d.SettingData;
  firstOnly.all_en = 0;
  struct Case {
    const char* name;
    QByteArray text;
    SETTING_DATA setting;
  };
  const std::vector<Case> cases = {
      {"empty file", "", d.SettingData},
      {"not XML", "\x01\x02 garbage {", d.SettingData},
      {"other root", "<settings><setting><ALL_EN>0</ALL_EN></setting></settings>", d.SettingData},
      {"no setting section", "<data><smoothing><SMO_EN>0</SMO_EN></smoothing></data>", d.SettingData},
      {"cut after the first value", "<?xml version=\"1.0\"?><data><setting><ALL_EN>0</ALL_EN><RB_E", firstOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.text);
    XML_CLASS store;
    EXPECT_EQ(store.read_setting(), c.setting);
    EXPECT_EQ(store.read_easysetting(), d.EasySettingData);
    // Reading never rewrites a file that exists.
    EXPECT_EQ(contents(), c.text);
  }
}

TEST_F(SettingsFile, BrokenFileIsRepairedByTheNextWrite) {
  put("<data><setting><ALL_EN>0</ALL_EN></setting><smoothing><SMO_");
  XML_CLASS store;
  ASSERT_TRUE(store.write_smoothing({1, 8}));
  XML_DATA expected = xmlDataDefaults();
  expected.SettingData.all_en = 0;
  expected.SmoothingData = {1, 8};
  EXPECT_EQ(parse(contents()), expected);
}

TEST_F(SettingsFile, ValueALaterReadLacksKeepsTheStoresPreviousOne) {
  put(document(customData()));
  XML_CLASS store;
  ASSERT_EQ(store.read_smoothing(), customData().SmoothingData);
  put("<data><setting><ALL_EN>1</ALL_EN></setting></data>");
  EXPECT_EQ(store.read_smoothing(), customData().SmoothingData);
  ASSERT_TRUE(store.write_easysetting({QStringLiteral("Indoor"), QStringLiteral("Write")}));
  XML_DATA expected = customData();
  expected.SettingData.all_en = 1;
  expected.EasySettingData = {QStringLiteral("Indoor"), QStringLiteral("Write")};
  EXPECT_EQ(parse(contents()), expected);
}

TEST_F(SettingsFile, MissingConfigDirectoryIsCreated) {
  ASSERT_TRUE(QDir(configDir()).removeRecursively());
  XML_CLASS store;
  EXPECT_EQ(store.read_setting(), xmlDataDefaults().SettingData);
  EXPECT_TRUE(QFileInfo(configDir()).isDir());
  EXPECT_TRUE(QFileInfo(path()).isFile());
  EXPECT_EQ(QString::fromUtf8(contents()).toStdString(), kDefaultDocument);
}

TEST_F(SettingsFile, FileThatCannotBeCreatedReadsDefaults) {
  // A plain file where ~/.config should be: nothing can be created below it.
  ASSERT_TRUE(QDir(configDir()).removeRecursively());
  {
    QFile blocker(configDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  XML_CLASS store;
  EXPECT_EQ(store.read_setting(), xmlDataDefaults().SettingData);
  EXPECT_FALSE(store.write_setting({0, 0, 500, 1, 300, 20, 0, 1}));
  EXPECT_FALSE(store.lastError().isEmpty());  // the system's words, for the user
  EXPECT_TRUE(QFileInfo(configDir()).isFile());

  ASSERT_TRUE(QFile::remove(configDir()));
  EXPECT_TRUE(store.write_setting({0, 0, 500, 1, 300, 20, 0, 1}));
  EXPECT_TRUE(store.lastError().isEmpty());
}

// The file is replaced only by a complete document: a write that fails half
// way (here: the process may not grow any file beyond 100 bytes, as on a
// full disk) leaves the old file exactly as it was.
TEST_F(SettingsFile, FailedWriteLeavesTheOldFileIntact) {
  put(document(customData()));
  const QByteArray before = contents();
  ASSERT_GT(before.size(), 100);

  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

  XML_CLASS store;
  const bool written = store.write_setting({1, 1, 500, 1, 300, 20, 1, 1});

  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_FALSE(written);
  EXPECT_EQ(contents(), before);
  EXPECT_EQ(QDir(configDir()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("ForTessaron")});

  // And the next write that can go through does.
  ASSERT_TRUE(store.write_setting({1, 1, 500, 1, 300, 20, 1, 1}));
  EXPECT_EQ(parse(contents()).SettingData, (SETTING_DATA{1, 1, 500, 1, 300, 20, 1, 1}));
}

}  // namespace
