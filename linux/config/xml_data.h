// The settings records of Tessaron for Linux: what the settings file holds,
// section by section. Plain values, copied whole; an unfilled record holds
// zeros and empty texts. A value of the file is a member here and one row
// of its section's table (settings_fields.cpp).
#pragma once

#include <QString>

typedef struct _EASYSETTING_DATA {
  QString Environment;
  QString Use;
} EASYSETTING_DATA;

typedef struct _SETTING_DATA {
  int all_en = 0;
  int rb_en = 0;
  int rb_duration = 0;
  int rb_ran = 0;
  int db_speed = 0;
  int db_ran = 0;
  int wheel_en = 0;
  int wheel_sen = 0;
} SETTING_DATA;

typedef struct _SMOOTHING_DATA {
  int smo_en = 0;
  int smo_lv = 0;
} SMOOTHING_DATA;

// Serial line settings. Kept in the file only; the numbers are what the file
// stores, so the enumerators must never be renumbered. The fixed underlying
// type keeps any number read from a hand-edited file a valid value.
enum BaudRateType : int {
  BAUD50,
  BAUD75,
  BAUD110,
  BAUD134,
  BAUD150,
  BAUD200,
  BAUD300,
  BAUD600,
  BAUD1200,
  BAUD1800,
  BAUD2400,
  BAUD4800,
  BAUD9600,
  BAUD14400,
  BAUD19200,
  BAUD38400,
  BAUD56000,
  BAUD57600,
  BAUD76800,
  BAUD115200,
  BAUD128000,
  BAUD256000
};

enum DataBitsType : int { DATA_5, DATA_6, DATA_7, DATA_8 };

enum ParityType : int { PAR_NONE, PAR_ODD, PAR_EVEN, PAR_MARK, PAR_SPACE };

enum StopBitsType : int { STOP_1, STOP_1_5, STOP_2 };

enum FlowType : int { FLOW_OFF, FLOW_HARDWARE, FLOW_XONXOFF };

struct PortSettings {
  BaudRateType BaudRate = BAUD50;
  DataBitsType DataBits = DATA_5;
  ParityType Parity = PAR_NONE;
  StopBitsType StopBits = STOP_1;
  FlowType FlowControl = FLOW_OFF;
  long Timeout_Millisec = 0;
};

typedef struct _CONNECT_DATA {
  int connect = 0;
  int TUIO_en = 0;
  int OS_en = 0;
  QString uartport;
  PortSettings uartsetting;
} CONNECT_DATA;

// Rotation that follows the display: whether it is on, and the screen it
// follows by name (empty: the screen that shows the main window). Written
// only while on, so a file of someone who never chose it stays as it was; a
// file without it reads as off.
typedef struct _FOLLOW_DATA {
  int follow_en = 0;
  QString screen;
} FOLLOW_DATA;

typedef struct _XML_DATA {
  EASYSETTING_DATA EasySettingData;
  SETTING_DATA SettingData;
  SMOOTHING_DATA SmoothingData;
  CONNECT_DATA ConnectData;
  FOLLOW_DATA FollowData;
} XML_DATA;

// The values a new settings file holds.
XML_DATA xmlDataDefaults();
