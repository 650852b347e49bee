/*
 * Maps the backslash key paths of ISettingsStore onto QSettings groups: GroupOf strips the
 * application key and joins the rest with '/', and KeyOf appends the value name. Numbers are
 * written as uint and read back through ToDword, which also accepts negative 32-bit integers.
 * Texts go through StoredText as a string or a byte array, and ReadText turns either back into
 * bytes. Reads that find a value of an unusable kind append a line to m_errors through Complain. A
 * key exists only while it holds a value or a subgroup, so CreateKey does nothing and KeyExists
 * looks for children.
 */
#include "settings/QtSettingsStore.h"

#include <QSettings>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <limits>

#include "base/AsciiText.h"

namespace wirelens {
namespace {

constexpr std::string_view kApplicationKey = "Software\\Tollwick\\Wirelens";

// "Software\Tollwick\Wirelens\Filters\0" -> "Filters/0". Names are bytes, so
// they travel as Latin-1 and come back unchanged.
QString GroupOf(std::string_view keyPath) {
  // The prefix is matched without regard to ASCII case and only at a component boundary, so a
  // longer component that merely begins like the last part of the application key is kept. The
  // bare application key gives the empty root group.
  if (StartsWithNoCase(keyPath, kApplicationKey) &&
      (keyPath.size() == kApplicationKey.size() || keyPath[kApplicationKey.size()] == '\\'))
    keyPath.remove_prefix(kApplicationKey.size());
  QStringList parts;
  // Empty parts from doubled or trailing backslashes are dropped, so "Filters\\0\" also gives
  // "Filters/0".
  for (const QString& part : QString::fromLatin1(keyPath.data(), static_cast<qsizetype>(keyPath.size())).split('\\'))
    if (!part.isEmpty()) parts.append(part);
  return parts.join('/');
}

QString KeyOf(std::string_view keyPath, std::string_view valueName) {
  QString group = GroupOf(keyPath);
  QString name = QString::fromLatin1(valueName.data(), static_cast<qsizetype>(valueName.size()));
  return group.isEmpty() ? name : group + '/' + name;
}

// A number written by us, by another build (a signed int) or by hand.
std::optional<uint32_t> ToDword(const QVariant& value) {
  if (!value.isValid() || value.typeId() == QMetaType::QByteArray) return std::nullopt;
  bool ok = false;
  // Unsigned is tried first, so 0 to 4294967295 pass as they are. If that fails or exceeds 32
  // bits, the signed reading maps -1 through int32_t to 4294967295. Anything below the int32_t
  // range, or not a number, gives none.
  qulonglong unsignedValue = value.toULongLong(&ok);
  if (ok && unsignedValue <= std::numeric_limits<uint32_t>::max()) return static_cast<uint32_t>(unsignedValue);
  qlonglong signedValue = value.toLongLong(&ok);
  if (ok && signedValue >= std::numeric_limits<int32_t>::min() && signedValue < 0)
    return static_cast<uint32_t>(static_cast<int32_t>(signedValue));
  return std::nullopt;
}

// Text that is valid UTF-8 goes in as a string, so the file shows it as typed;
// other bytes only survive as a byte array.
QVariant StoredText(std::string_view text) {
  const QByteArrayView bytes(text.data(), static_cast<qsizetype>(text.size()));
  // Stateless decodes this text alone. ConvertInitialBom keeps a leading byte order mark as a
  // character instead of dropping it, so it survives the round trip.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  QString decoded = utf8.decode(bytes);
  // One malformed sequence is enough to store the original bytes instead of decoded text with
  // replacement characters.
  if (utf8.hasError()) return QByteArray(bytes.data(), bytes.size());
  return decoded;
}

}  // namespace

// An empty path chooses the platform's native per-user store; any other path is opened as an INI
// file.
CQtSettingsStore::CQtSettingsStore(const std::string& iniFilePath)
    : m_settings(iniFilePath.empty()
                     ? std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Tollwick", "Wirelens")
                     : std::make_unique<QSettings>(QString::fromStdString(iniFilePath), QSettings::IniFormat)) {}

CQtSettingsStore::~CQtSettingsStore() = default;

bool CQtSettingsStore::Sync() {
  m_settings->sync();
  return m_settings->status() == QSettings::NoError;
}

void CQtSettingsStore::Complain(std::string_view keyPath, std::string_view valueName, const char* why) const {
  m_errors.push_back(KeyOf(keyPath, valueName).toStdString() + ": " + why);
}

std::optional<uint32_t> CQtSettingsStore::ReadDword(std::string_view keyPath, std::string_view valueName) const {
  QVariant value = m_settings->value(KeyOf(keyPath, valueName));
  std::optional<uint32_t> number = ToDword(value);
  // Only a value that exists but does not convert is reported; a missing one gives none silently.
  if (!number && value.isValid()) Complain(keyPath, valueName, "not a 32-bit number");
  return number;
}

std::optional<std::string> CQtSettingsStore::ReadText(std::string_view keyPath, std::string_view valueName) const {
  QVariant value = m_settings->value(KeyOf(keyPath, valueName));
  // A QString, hand-written or from StoredText, comes back as UTF-8, and a byte array as its raw
  // bytes. Every other type gives none.
  QByteArray bytes;
  if (value.typeId() == QMetaType::QByteArray)
    bytes = value.toByteArray();
  else if (value.typeId() == QMetaType::QString)  // by hand, or valid UTF-8
    bytes = value.toString().toUtf8();
  else {
    // By hand with a bare comma, the INI syntax makes a list.
    if (value.typeId() == QMetaType::QStringList)
      Complain(keyPath, valueName, "reads as a list: put a value with a comma between double quotes");
    return std::nullopt;
  }
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool CQtSettingsStore::WriteDword(std::string_view keyPath, std::string_view valueName, uint32_t value) {
  m_settings->setValue(KeyOf(keyPath, valueName), QVariant::fromValue<uint>(value));
  return true;
}

bool CQtSettingsStore::WriteText(std::string_view keyPath, std::string_view valueName, std::string_view text) {
  m_settings->setValue(KeyOf(keyPath, valueName), StoredText(text));
  return true;
}

bool CQtSettingsStore::DeleteKey(std::string_view keyPath) {
  QString group = GroupOf(keyPath);
  // The existence check makes a missing key return false; remove then drops the group with all its
  // values and subgroups.
  if (group.isEmpty() || !KeyExists(keyPath)) return false;  // never the whole application key
  m_settings->remove(group);
  return true;
}

bool CQtSettingsStore::KeyExists(std::string_view keyPath) const {
  m_settings->beginGroup(GroupOf(keyPath));
  // beginGroup and endGroup must pair, or later keys would resolve under this group. Because
  // QSettings keeps no empty groups, a key with neither values nor subgroups reads as absent.
  bool exists = !m_settings->childKeys().isEmpty() || !m_settings->childGroups().isEmpty();
  m_settings->endGroup();
  return exists;
}

bool CQtSettingsStore::CreateKey(std::string_view) { return true; }

std::vector<std::string> CQtSettingsStore::Subkeys(std::string_view keyPath) const {
  m_settings->beginGroup(GroupOf(keyPath));
  QStringList groups = m_settings->childGroups();
  m_settings->endGroup();
  // Sorted as text without regard to case, as the registry enumerates.
  std::sort(groups.begin(), groups.end(),
            [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(groups.size()));
  // toLatin1 gives back the bytes that GroupOf sent in as Latin-1.
  for (const QString& group : groups) names.push_back(group.toLatin1().toStdString());
  return names;
}

}  // namespace wirelens
