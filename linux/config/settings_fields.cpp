/*
 * Builds the field table for each section and the five exported Section descriptors.
 * TESSARON_FIELD expands each row into three lambdas with no capture, which convert to Field's
 * function pointers: text formats the member through valueText, take parses it through takeText,
 * and setDefault assigns the default. The section helper takes the row count from the array's
 * size, so adding a row needs no count kept by hand.
 */
#include "settings_fields.h"

namespace tessaron::config {

namespace {

// One row: element name, the record's member, its default.
#define TESSARON_FIELD(Record, element, member, defaultValue)              \
  Field<Record> {                                                           \
    element, [](const Record& r) { return valueText(r.member); },          \
        [](Record& r, const QString& text) { takeText(r.member, text); },  \
        [](Record& r) { r.member = defaultValue; }                         \
  }

// Row order is the order write_section writes the elements; read_section matches each element by
// name, so the order does not change what is read.
const Field<EASYSETTING_DATA> kEasysettingFields[] = {
    TESSARON_FIELD(EASYSETTING_DATA, "ENVIRONMENT", Environment, QStringLiteral("Indoor")),
    TESSARON_FIELD(EASYSETTING_DATA, "USE", Use, QStringLiteral("Write")),
};

const Field<SETTING_DATA> kSettingFields[] = {
    TESSARON_FIELD(SETTING_DATA, "ALL_EN", all_en, 1),
    TESSARON_FIELD(SETTING_DATA, "RB_EN", rb_en, 1),
    TESSARON_FIELD(SETTING_DATA, "RB_DURATION", rb_duration, 1500),
    TESSARON_FIELD(SETTING_DATA, "RB_RAN", rb_ran, 3),
    TESSARON_FIELD(SETTING_DATA, "DB_SPEED", db_speed, 600),
    TESSARON_FIELD(SETTING_DATA, "DB_RAN", db_ran, 30),
    TESSARON_FIELD(SETTING_DATA, "WHEEL_EN", wheel_en, 1),
    TESSARON_FIELD(SETTING_DATA, "WHEEL_SEN", wheel_sen, 2),
};

const Field<SMOOTHING_DATA> kSmoothingFields[] = {
    TESSARON_FIELD(SMOOTHING_DATA, "SMO_EN", smo_en, 1),
    TESSARON_FIELD(SMOOTHING_DATA, "SMO_LV", smo_lv, 5),
};

// FLOWCONTROL comes before PARITY and STOPBITS in the file, unlike the record.
const Field<CONNECT_DATA> kConnectFields[] = {
    TESSARON_FIELD(CONNECT_DATA, "CONNECT", connect, 1),
    TESSARON_FIELD(CONNECT_DATA, "TUIO_EN", TUIO_en, 0),
    TESSARON_FIELD(CONNECT_DATA, "OS_EN", OS_en, 1),
    TESSARON_FIELD(CONNECT_DATA, "UARTPORT", uartport, QStringLiteral("COM1")),
    TESSARON_FIELD(CONNECT_DATA, "BAUDRATE", uartsetting.BaudRate, BAUD9600),
    TESSARON_FIELD(CONNECT_DATA, "DATABITS", uartsetting.DataBits, DATA_8),
    TESSARON_FIELD(CONNECT_DATA, "FLOWCONTROL", uartsetting.FlowControl, FLOW_OFF),
    TESSARON_FIELD(CONNECT_DATA, "PARITY", uartsetting.Parity, PAR_NONE),
    TESSARON_FIELD(CONNECT_DATA, "STOPBITS", uartsetting.StopBits, STOP_1),
    TESSARON_FIELD(CONNECT_DATA, "TIMEOUT", uartsetting.Timeout_Millisec, 500),
};

// setDefault puts these back when a value holds the damage mark, so a damaged SCREEN becomes an
// empty name.
const Field<FOLLOW_DATA> kFollowFields[] = {
    TESSARON_FIELD(FOLLOW_DATA, "FOLLOW_EN", follow_en, 0),
    TESSARON_FIELD(FOLLOW_DATA, "SCREEN", screen, QString()),
};

#undef TESSARON_FIELD

// N comes from the array reference, so count always matches the table, and begin and end cover
// exactly its rows.
template <typename Record, std::size_t N>
constexpr Section<Record> section(const char* element, Record XML_DATA::*record, const Field<Record> (&fields)[N]) {
  return {element, record, fields, N};
}

}  // namespace

const Section<EASYSETTING_DATA> kEasysettingSection =
    section("easysetting", &XML_DATA::EasySettingData, kEasysettingFields);
const Section<SETTING_DATA> kSettingSection = section("setting", &XML_DATA::SettingData, kSettingFields);
const Section<SMOOTHING_DATA> kSmoothingSection = section("smoothing", &XML_DATA::SmoothingData, kSmoothingFields);
const Section<CONNECT_DATA> kConnectSection = section("connect", &XML_DATA::ConnectData, kConnectFields);
// The element name "rotationfollow" differs from the record member's name; read_data finds the
// section through this descriptor's element.
const Section<FOLLOW_DATA> kFollowSection = section("rotationfollow", &XML_DATA::FollowData, kFollowFields);

}  // namespace tessaron::config
