// The settings file: first use, section writes, tolerant reading, and the
// three guarantees a broken home directory or disk must not break (atomic
// replace, defaults for what the file lacks, ~/.config created).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "XML_Reader.h"
#include "XML_Writer.h"
#include "rotation_follow.h"
#include "settings_compare.h"
#include "settings_file.h"
#include "temp_home.h"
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

  tessaron::test::TempHome home;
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

// Every value away from its default and different from the others of its
// section (so a value written under another's name shows), a negative number
// and a text that needs escaping: each element in its place, and a valid file
// rewritten unchanged comes out byte for byte as it was.
TEST_F(SettingsFile, AWholeFileIsWrittenExactlyAndRewrittenUnchanged) {
  const char kCustomDocument[] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<data>\n"
      "    <easysetting>\n"
      "        <ENVIRONMENT>Rain &amp; &lt;Sun&gt;</ENVIRONMENT>\n"
      "        <USE>Percussion</USE>\n"
      "    </easysetting>\n"
      "    <setting>\n"
      "        <ALL_EN>0</ALL_EN>\n"
      "        <RB_EN>7</RB_EN>\n"
      "        <RB_DURATION>2000</RB_DURATION>\n"
      "        <RB_RAN>-5</RB_RAN>\n"
      "        <DB_SPEED>900</DB_SPEED>\n"
      "        <DB_RAN>60</DB_RAN>\n"
      "        <WHEEL_EN>8</WHEEL_EN>\n"
      "        <WHEEL_SEN>3</WHEEL_SEN>\n"
      "    </setting>\n"
      "    <smoothing>\n"
      "        <SMO_EN>0</SMO_EN>\n"
      "        <SMO_LV>9</SMO_LV>\n"
      "    </smoothing>\n"
      "    <connect>\n"
      "        <CONNECT>5</CONNECT>\n"
      "        <TUIO_EN>6</TUIO_EN>\n"
      "        <OS_EN>7</OS_EN>\n"
      "        <UARTPORT>ttyS3</UARTPORT>\n"
      "        <BAUDRATE>19</BAUDRATE>\n"
      "        <DATABITS>0</DATABITS>\n"
      "        <FLOWCONTROL>1</FLOWCONTROL>\n"
      "        <PARITY>4</PARITY>\n"
      "        <STOPBITS>2</STOPBITS>\n"
      "        <TIMEOUT>1200</TIMEOUT>\n"
      "    </connect>\n"
      "</data>\n";
  XML_DATA d = customData();
  d.EasySettingData.Environment = QStringLiteral("Rain & <Sun>");
  d.SettingData = {0, 7, 2000, -5, 900, 60, 8, 3};
  d.ConnectData.connect = 5;
  d.ConnectData.TUIO_en = 6;
  d.ConnectData.OS_en = 7;
  d.ConnectData.uartsetting = {BAUD115200, DATA_5, PAR_SPACE, STOP_2, FLOW_HARDWARE, 1200};
  EXPECT_EQ(document(d).toStdString(), kCustomDocument);
  EXPECT_EQ(parse(kCustomDocument), d);

  // Each section write of a store that read the file puts back the same bytes.
  put(kCustomDocument);
  XML_CLASS store;
  ASSERT_TRUE(store.write_easysetting(store.read_easysetting()));
  ASSERT_TRUE(store.write_setting(store.read_setting()));
  ASSERT_TRUE(store.write_smoothing(store.read_smoothing()));
  EXPECT_EQ(contents().toStdString(), kCustomDocument);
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
      // A number cut short is not a number the file held: 15 is not 1500.
      {"cut inside a value", "<data><setting><ALL_EN>0</ALL_EN><RB_DURATION>15", firstOnly},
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
  EXPECT_FALSE(store.lastError().isEmpty());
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
  // The reason the system gave, not a stand-in.
  EXPECT_TRUE(store.lastError().contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << store.lastError().toStdString();
  EXPECT_EQ(contents(), before);
  EXPECT_EQ(QDir(configDir()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("ForTessaron")});

  // And the next write that can go through does.
  ASSERT_TRUE(store.write_setting({1, 1, 500, 1, 300, 20, 1, 1}));
  EXPECT_TRUE(store.lastError().isEmpty());
  EXPECT_EQ(parse(contents()).SettingData, (SETTING_DATA{1, 1, 500, 1, 300, 20, 1, 1}));
}

// Collects the store's messages about damaged files for one test.
class Notices {
 public:
  Notices() {
    XML_CLASS::setNoticeHandler([this](const QString& m) { messages.append(m); });
  }
  ~Notices() { XML_CLASS::setNoticeHandler(nullptr); }
  QStringList messages;
};

QByteArray replaced(QByteArray text, const QByteArray& from, const QByteArray& to) {
  EXPECT_TRUE(text.contains(from));
  return text.replace(from, to);
}

// A file that cannot be read whole keeps what it holds: every value that is
// intact is read, wherever the damage is; only a damaged value takes its
// default. The original is kept beside it before anything replaces it, and
// the user hears of it once.
TEST_F(SettingsFile, UnreadableFileKeepsItsValuesACopyAndOneMessage) {
  const XML_DATA custom = customData();
  const XML_DATA defaults = xmlDataDefaults();
  // custom, but for one value that has its default.
  auto but = [&](auto change) {
    XML_DATA d = custom;
    change(d);
    return d;
  };
  struct Case {
    const char* name;
    QByteArray text;
    XML_DATA expected;
  };
  const QByteArray good = document(custom);
  const std::vector<Case> cases = {
      {"one byte that is not UTF-8", replaced(good, "<SMO_LV>9<", "<SMO_LV>9\xff<"),
       but([&](XML_DATA& d) { d.SmoothingData.smo_lv = defaults.SmoothingData.smo_lv; })},
      {"one bad byte in the second value", replaced(good, "<USE>Percussion<", "<USE>Perc\xffussion<"),
       but([&](XML_DATA& d) { d.EasySettingData.Use = defaults.EasySettingData.Use; })},
      {"a stray ampersand", replaced(good, "<UARTPORT>ttyS3<", "<UARTPORT>tty&S3<"),
       but([&](XML_DATA& d) { d.ConnectData.uartport = defaults.ConnectData.uartport; })},
      {"a control character", replaced(good, "<RB_RAN>5<", "<RB_RAN>\x01\x35<"),
       but([&](XML_DATA& d) { d.SettingData.rb_ran = defaults.SettingData.rb_ran; })},
      {"a broken end tag", replaced(good, "<DB_SPEED>900</DB_SPEED>", "<DB_SPEED>900</DB_SPEEDX>"),
       but([&](XML_DATA& d) { d.SettingData.db_speed = defaults.SettingData.db_speed; })},
      {"a cut end", good.left(good.indexOf("<TIMEOUT>")) + "<TIME",
       but([&](XML_DATA& d) { d.ConnectData.uartsetting.Timeout_Millisec = 500; })},
      {"a second root after the document", good + "<data/>", custom},
  };
  // What XML allows is no damage: no mending, no copy, no message.
  {
    put(replaced(good, "<data>", "<data><!-- a & b --><![CDATA[ & ]]>"));
    Notices notices;
    XML_CLASS store;
    EXPECT_EQ(store.read_setting(), custom.SettingData);
    EXPECT_TRUE(notices.messages.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(XML_CLASS::keptCopyName()));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(XML_CLASS::keptCopyName());
    put(c.text);
    Notices notices;
    XML_CLASS first, second;
    XML_DATA read;
    read.EasySettingData = first.read_easysetting();
    read.SettingData = first.read_setting();
    read.SmoothingData = second.read_smoothing();
    read.ConnectData = c.expected.ConnectData;  // no read operation of its own
    EXPECT_EQ(read, c.expected);
    EXPECT_EQ(contents(), c.text);

    QFile kept(XML_CLASS::keptCopyName());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), c.text);
    ASSERT_EQ(notices.messages.size(), 1);
    EXPECT_TRUE(notices.messages[0].contains(path()));
    EXPECT_TRUE(notices.messages[0].contains(XML_CLASS::keptCopyName()));

    // The next save writes what was read, with its own section changed.
    ASSERT_TRUE(second.write_smoothing({1, 2}));
    XML_DATA expected = c.expected;
    expected.SmoothingData = {1, 2};
    EXPECT_EQ(parse(contents()), expected);
    EXPECT_TRUE(first.write_setting(custom.SettingData));
    EXPECT_EQ(notices.messages.size(), 1);
  }

  // A later damaged file never replaces the copy that is kept.
  const QByteArray keptBefore = [&] {
    QFile f(XML_CLASS::keptCopyName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  put("<data><setting><ALL_EN>0</ALL_EN>&</setting></data>");
  Notices notices;
  XML_CLASS store;
  EXPECT_EQ(store.read_setting().all_en, 0);
  ASSERT_TRUE(store.write_setting(custom.SettingData));
  QFile kept(XML_CLASS::keptCopyName());
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), keptBefore);
  ASSERT_EQ(notices.messages.size(), 1);
  EXPECT_TRUE(notices.messages[0].contains(XML_CLASS::keptCopyName()));
}

// A settings path that links to the file elsewhere (a dotfile manager's
// habit): the copy holds the damaged contents, not whatever the save leaves.
TEST_F(SettingsFile, UnreadableFileBehindASymbolicLinkIsKeptItself) {
  const QString target = home.path() + QStringLiteral("/dotfiles-ForTessaron");
  const QByteArray broken = "<data><setting><ALL_EN>0</ALL_EN>&</setting></data>";
  {
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(broken);
  }
  ASSERT_TRUE(QFile::link(target, path()));
  Notices notices;
  XML_CLASS store;
  EXPECT_EQ(store.read_setting().all_en, 0);
  ASSERT_TRUE(store.write_smoothing({0, 3}));
  EXPECT_EQ(parse(contents()).SmoothingData, (SMOOTHING_DATA{0, 3}));
  QFile kept(XML_CLASS::keptCopyName());
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), broken);
}

TEST_F(SettingsFile, FileFarLargerThanAnySettingsFileIsUnreadable) {
  XML_DATA big = customData();
  big.EasySettingData.Environment = QString(int(tessaron::config::kMaxSettingsFileSize), QLatin1Char('x'));
  put(document(big));
  Notices notices;
  XML_CLASS store;
  EXPECT_EQ(store.read_easysetting(), xmlDataDefaults().EasySettingData);
  EXPECT_EQ(store.read_setting(), xmlDataDefaults().SettingData);
  EXPECT_EQ(QFileInfo(XML_CLASS::keptCopyName()).size(), QFileInfo(path()).size());
  ASSERT_EQ(notices.messages.size(), 1);
  EXPECT_TRUE(notices.messages[0].contains(QStringLiteral("1024 KiB")));
  // Nothing of it was read, and the message says so.
  EXPECT_TRUE(notices.messages[0].contains(QStringLiteral("every setting keeps its default")))
      << notices.messages[0].toStdString();
  EXPECT_FALSE(notices.messages[0].contains(QStringLiteral("are used"))) << notices.messages[0].toStdString();
  ASSERT_TRUE(store.write_setting({0, 0, 500, 1, 300, 20, 0, 1}));
  EXPECT_LT(QFileInfo(path()).size(), 4096);
}

// A save killed part-way leaves its temporary file (the settings file's name,
// a dot and six letters or digits) beside the settings file. Only stale ones
// that hold the start of a settings document are removed.
TEST_F(SettingsFile, LeftoversOfKilledSavesAreRemovedOnlyWhenOursAndStale) {
  const QByteArray start = QByteArray(kDefaultDocument).left(200);
  const struct {
    const char* name;
    QByteArray content;
    bool old;
    bool removed;
  } cases[] = {
      {"ForTessaron.aB3xYz", start, true, true},
      {"ForTessaron.Qw1234", "", true, true},                 // killed before the first byte
      {"ForTessaron.fresh1", start, false, false},            // a save going on now
      {"ForTessaron.notour", "hello, world\n", true, false},  // not a settings document
      {"ForTessaron.unreadable", start, true, false},          // the kept copy
      {"ForTessaron.abc", start, true, false},
      {"ForTessaron.abcdefg", start, true, false},
      {"ForTessaron.ab-cde", start, true, false},
      {"Other.abcdef", start, true, false},
  };
  for (const auto& c : cases) {
    QFile f(configDir() + "/" + c.name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.content);
    f.flush();  // the time is set after the last write
    if (c.old)
      ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
  }
  ASSERT_TRUE(QDir(configDir()).mkdir("ForTessaron.dirabc"));
  put(document(customData()));

  XML_CLASS::removeStaleTemporaries();
  for (const auto& c : cases)
    EXPECT_EQ(QFileInfo::exists(configDir() + "/" + c.name), !c.removed) << c.name;
  EXPECT_TRUE(QFileInfo(configDir() + "/ForTessaron.dirabc").isDir());
  EXPECT_EQ(contents(), document(customData()));
}

// Opens the FIFO for writing if a read has not come back in time, which
// frees a reader blocked in open(): a hang then fails the test instead of
// blocking the run.
class FifoWatchdog {
 public:
  explicit FifoWatchdog(const QString& fifo) : path_(QFile::encodeName(fifo)) {
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!done_) {
        if (cv_.wait_for(lock, std::chrono::seconds(30)) == std::cv_status::timeout && !done_) {
          fired_ = true;
          const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK);
          if (fd >= 0) ::close(fd);
        }
      }
    });
  }
  // True when the watchdog had to free a blocked reader.
  bool disarm() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
    return fired_;
  }

 private:
  QByteArray path_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

// Only a regular file is read or replaced: anything else reads as defaults
// without blocking, and a save says why it cannot write there.
TEST_F(SettingsFile, OnlyARegularFileIsReadOrReplaced) {
  struct Case {
    const char* name;
    std::function<bool(const QString&)> make;
    const char* kind;
    std::function<bool(const QString&)> stillThere;
  };
  const std::vector<Case> cases = {
      {"FIFO", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }, "FIFO",
       [](const QString& p) {
         struct stat st {};
         return ::lstat(QFile::encodeName(p).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
       }},
      {"directory", [](const QString& p) { return QDir().mkdir(p); }, "directory",
       [](const QString& p) { return QFileInfo(p).isDir(); }},
      {"link to a device", [](const QString& p) { return QFile::link(QStringLiteral("/dev/null"), p); }, "device",
       [](const QString& p) { return QFileInfo(p).isSymLink(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QDir(configDir()).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(configDir()));
    ASSERT_TRUE(c.make(path()));
    Notices notices;
    FifoWatchdog watchdog(path());
    XML_CLASS store;
    const SETTING_DATA read = store.read_setting();
    const bool written = store.write_setting({0, 0, 500, 1, 300, 20, 0, 1});
    XML_CLASS().read_smoothing();
    ASSERT_FALSE(watchdog.disarm()) << "reading the settings blocked";
    EXPECT_EQ(read, xmlDataDefaults().SettingData);
    EXPECT_FALSE(written);
    EXPECT_TRUE(store.lastError().contains(QLatin1String(c.kind))) << store.lastError().toStdString();
    EXPECT_TRUE(c.stillThere(path()));
    EXPECT_FALSE(QFileInfo::exists(XML_CLASS::keptCopyName()));
    ASSERT_EQ(notices.messages.size(), 1);
    EXPECT_TRUE(notices.messages[0].contains(path()));
  }
}

// Rotation that follows the display: a section after the four, written only
// while on, so that a file of someone who never chose it stays as it was and
// a reader that does not know it reads the rest as before.
TEST_F(SettingsFile, RotationFollowIsWrittenOnlyWhileOnAndReadsOffWithoutIt) {
  XML_CLASS store;
  EXPECT_EQ(store.read_follow(), (FOLLOW_DATA{0, QString()}));
  EXPECT_EQ(QString::fromUtf8(contents()).toStdString(), kDefaultDocument);

  ASSERT_TRUE(store.write_follow({1, QStringLiteral("HDMI-A-1")}));
  const std::string withFollow = QString::fromUtf8(contents()).toStdString();
  const std::string section =
      "    <rotationfollow>\n"
      "        <FOLLOW_EN>1</FOLLOW_EN>\n"
      "        <SCREEN>HDMI-A-1</SCREEN>\n"
      "    </rotationfollow>\n";
  // The default document with the section put in just before </data>.
  std::string expected = kDefaultDocument;
  expected.insert(expected.rfind("</data>"), section);
  EXPECT_EQ(withFollow, expected);

  // Another section's write carries it along; another store reads it.
  ASSERT_TRUE(store.write_smoothing({0, 7}));
  EXPECT_EQ(XML_CLASS().read_follow(), (FOLLOW_DATA{1, QStringLiteral("HDMI-A-1")}));
  // The four sections read as from the same file without it.
  std::string without = QString::fromUtf8(contents()).toStdString();
  const std::size_t at = without.find(section);
  ASSERT_NE(at, std::string::npos);
  without.erase(at, section.size());
  XML_DATA fromWith = parse(contents());
  fromWith.FollowData = FOLLOW_DATA();
  EXPECT_EQ(fromWith, parse(QByteArray::fromStdString(without)));

  // A file without it reads as off, even for a store that read it as on.
  put(QByteArray::fromStdString(without));
  EXPECT_EQ(store.read_follow(), (FOLLOW_DATA{0, QString()}));
  // Turned off, it leaves the file.
  ASSERT_TRUE(store.write_follow({1, QString()}));
  EXPECT_NE(contents().indexOf("<FOLLOW_EN>1</FOLLOW_EN>"), -1);
  ASSERT_TRUE(store.write_follow({0, QStringLiteral("DP-1")}));
  EXPECT_EQ(contents().toStdString(), without);
}

TEST_F(SettingsFile, RotateFollowArgumentIsStored) {
  struct Case {
    const char* argument;
    FOLLOW_DATA stored;
    const char* shown;
  };
  for (const Case& c : {Case{"on", {1, QString()}, "on"}, Case{"OFF", {0, QString()}, "off"},
                        Case{"HDMI-A-1", {1, QStringLiteral("HDMI-A-1")}, "HDMI-A-1"}, Case{"Off", {0, QString()}, "off"}}) {
    SCOPED_TRACE(c.argument);
    QString error;
    ASSERT_TRUE(tessaron::config::storeRotationFollow(QString::fromLatin1(c.argument), &error)) << error.toStdString();
    const FOLLOW_DATA read = XML_CLASS().read_follow();
    EXPECT_EQ(read, c.stored);
    EXPECT_EQ(tessaron::config::followChoiceText(read).toStdString(), c.shown);
  }
  QString error;
  EXPECT_FALSE(tessaron::config::storeRotationFollow(QStringLiteral("  "), &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(SettingsHome, HomeVariableFirstThenThePasswordDatabaseElseNone) {
  using tessaron::config::chooseHome;
  EXPECT_EQ(chooseHome("/home/ann/", "/var/ann"), QStringLiteral("/home/ann"));
  EXPECT_EQ(chooseHome("", "/var/ann"), QStringLiteral("/var/ann"));
  EXPECT_EQ(chooseHome("", ""), QString());
}

TEST(SettingsHome, UnsetHomeUsesTheAccountsHomeNeverTheRoot) {
  const QByteArray saved = qgetenv("HOME");
  qunsetenv("HOME");
  const QString name = XML_CLASS::fileName();
  qputenv("HOME", saved);
  const struct passwd* pw = getpwuid(getuid());
  if (pw == nullptr || pw->pw_dir == nullptr || *pw->pw_dir == 0) GTEST_SKIP() << "this account has no home";
  EXPECT_EQ(name, QDir::cleanPath(QFile::decodeName(pw->pw_dir)) + QStringLiteral("/.config/ForTessaron"));
  EXPECT_NE(name, QStringLiteral("/.config/ForTessaron"));
}

}  // namespace
