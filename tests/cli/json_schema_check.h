// Checks a JSON document against the command line's schema file. Only the
// keywords that file uses are known; any other keyword is reported as an
// error, so a schema that grows beyond them cannot pass unchecked.
#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace clitest {

class SchemaCheck {
 public:
  // Reads the schema once; if the file cannot be opened or does not hold a JSON object, root_
  // stays empty and loaded() reports false.
  explicit SchemaCheck(const QString& schemaPath) {
    QFile f(schemaPath);
    if (f.open(QIODevice::ReadOnly)) root_ = QJsonDocument::fromJson(f.readAll()).object();
  }
  bool loaded() const { return !root_.isEmpty(); }

  // Every way `doc` breaks the schema; empty when it holds.
  QStringList errors(const QJsonValue& doc) const {
    QStringList out;
    // "$" names the whole document, and nested checks extend this path, for example
    // $.lights[2].level, so each error says where it was found.
    check(root_, doc, QStringLiteral("$"), out);
    return out;
  }

 private:
  static bool isType(const QJsonValue& v, const QString& t) {
    if (t == QLatin1String("object")) return v.isObject();
    if (t == QLatin1String("array")) return v.isArray();
    if (t == QLatin1String("string")) return v.isString();
    if (t == QLatin1String("boolean")) return v.isBool();
    if (t == QLatin1String("null")) return v.isNull();
    if (t == QLatin1String("number")) return v.isDouble();
    // An integer is any number equal to its truncation to qint64, so 3.0 passes and 3.5 fails.
    if (t == QLatin1String("integer")) return v.isDouble() && v.toDouble() == double(qint64(v.toDouble()));
    return false;
  }

  QJsonObject resolve(const QString& ref) const {
    // Only local references into $defs.
    const QString prefix = QStringLiteral("#/$defs/");
    // Any other form of reference yields an empty object, which check reports as an unresolved
    // $ref.
    if (!ref.startsWith(prefix)) return {};
    return root_.value(QStringLiteral("$defs")).toObject().value(ref.mid(prefix.size())).toObject();
  }

  void check(const QJsonObject& s, const QJsonValue& v, const QString& at, QStringList& out) const {
    static const QStringList known{"$schema", "title",    "description", "$defs",   "$ref",    "oneOf",
                                   "type",    "required", "properties",  "additionalProperties", "items",
                                   "enum",    "const",    "minimum",     "maximum"};
    // An unknown keyword is reported rather than skipped, so a schema that uses a keyword outside
    // this list fails every document.
    for (const QString& k : s.keys())
      if (!known.contains(k)) out << QStringLiteral("%1: the checker does not know the keyword %2").arg(at, k);
    // The referenced schema is checked in addition to this object's other keywords, not instead of
    // them.
    if (s.contains(QStringLiteral("$ref"))) {
      const QJsonObject target = resolve(s.value(QStringLiteral("$ref")).toString());
      if (target.isEmpty()) out << QStringLiteral("%1: unresolved $ref").arg(at);
      else check(target, v, at, out);
    }
    // Each alternative is checked into its own error list, and exactly one must pass: if two
    // match, the message says "matches 2 of the oneOf alternatives", and if none match it carries
    // every alternative's reasons joined by semicolons.
    if (s.contains(QStringLiteral("oneOf"))) {
      int matching = 0;
      QStringList why;
      for (const QJsonValue& alt : s.value(QStringLiteral("oneOf")).toArray()) {
        QStringList e;
        check(alt.toObject(), v, at, e);
        if (e.isEmpty()) ++matching;
        else why << e;
      }
      if (matching != 1)
        out << QStringLiteral("%1: matches %2 of the oneOf alternatives (%3)").arg(at).arg(matching).arg(why.join("; "));
    }
    // Only a single type name is read; an array of types becomes an empty string, which isType
    // never accepts.
    if (s.contains(QStringLiteral("type")) && !isType(v, s.value(QStringLiteral("type")).toString()))
      out << QStringLiteral("%1: not of type %2").arg(at, s.value(QStringLiteral("type")).toString());
    if (s.contains(QStringLiteral("const")) && s.value(QStringLiteral("const")) != v)
      out << QStringLiteral("%1: not the constant").arg(at);
    if (s.contains(QStringLiteral("enum")) && !s.value(QStringLiteral("enum")).toArray().contains(v))
      out << QStringLiteral("%1: not one of the enumerated values").arg(at);
    // minimum and maximum apply only when the value is a number; other values skip these bounds.
    if (v.isDouble()) {
      if (s.contains(QStringLiteral("minimum")) && v.toDouble() < s.value(QStringLiteral("minimum")).toDouble())
        out << QStringLiteral("%1: below the minimum").arg(at);
      if (s.contains(QStringLiteral("maximum")) && v.toDouble() > s.value(QStringLiteral("maximum")).toDouble())
        out << QStringLiteral("%1: above the maximum").arg(at);
    }
    if (v.isObject()) {
      const QJsonObject o = v.toObject();
      // required and properties apply only to objects; a key with no entry in properties is an
      // error only when additionalProperties is exactly false, and otherwise it passes unchecked.
      for (const QJsonValue& r : s.value(QStringLiteral("required")).toArray())
        if (!o.contains(r.toString())) out << QStringLiteral("%1: %2 missing").arg(at, r.toString());
      const QJsonObject props = s.value(QStringLiteral("properties")).toObject();
      for (const QString& k : o.keys()) {
        if (props.contains(k)) check(props.value(k).toObject(), o.value(k), at + "." + k, out);
        else if (s.value(QStringLiteral("additionalProperties")) == QJsonValue(false))
          out << QStringLiteral("%1: %2 is not in the schema").arg(at, k);
      }
    }
    // items is one schema applied to every element, and each element's index is added to the path
    // as [i].
    if (v.isArray() && s.contains(QStringLiteral("items"))) {
      const QJsonArray a = v.toArray();
      for (int i = 0; i < a.size(); ++i)
        check(s.value(QStringLiteral("items")).toObject(), a[i], QStringLiteral("%1[%2]").arg(at).arg(i), out);
    }
  }

  QJsonObject root_;
};

}  // namespace clitest
