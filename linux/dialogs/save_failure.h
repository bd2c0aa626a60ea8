// What a settings dialog tells the user when its Apply could not be stored:
// the file, the reason, and what became of the frame.
#pragma once

#include <QString>

#include <optional>

class QWidget;

QString saveFailedText(const QString& file, const QString& reason);
// A warning box over `parent`, waiting until the user closes it.
void tellSaveFailed(QWidget* parent, const QString& file, const QString& reason);

// The same news for a dialog whose values go to the frame, with the offer to
// apply them for this session anyway; true only when the user takes it.
QString saveFailedOfferText(const QString& file, const QString& reason);
bool offerSessionApply(QWidget* parent, const QString& file, const QString& reason);

// Values the frame runs although they could not be stored (a read-only home,
// a kiosk): they stay in force until the program ends or a save succeeds, so
// a new link sends them again instead of the file's.
template <class Record>
class SessionChoice {
 public:
  // What the frame should run, given what the file holds.
  Record inForce(const Record& stored) const { return held_ ? *held_ : stored; }
  void hold(const Record& r) { held_ = r; }
  // The file holds the choice now.
  void stored() { held_.reset(); }
  bool holding() const { return held_.has_value(); }

 private:
  std::optional<Record> held_;
};
