/*
 * Builds the version box's texts: the CAN driver line from an optional driver version, and the
 * whole box from the library's version record, the driver line and the program's own fixed
 * version.
 */
#include "config/controller/version_texts.h"

#include <cstring>

namespace vantor::corvel {
namespace {

QString FourNumbers(unsigned first, unsigned second, unsigned third, unsigned fourth) {
  return QString::asprintf("%02u.%02u.%02u.%02u", first, second, third, fourth);
}

// Stops at the first NUL, or at the field's full size when there is none, so an unterminated field
// is never read past its end.
template <std::size_t Size>
QString FieldText(const char (&field)[Size]) {
  return QString::fromLatin1(field, static_cast<qsizetype>(strnlen(field, Size)));
}

}  // namespace

QString DriverVersionLine(const std::optional<common::DriverVersion>& version) {
  // No version, or any kind other than 0 and 2, falls through to the unidentified line.
  if (version && (version->interfaceKind == 0 || version->interfaceKind == 2)) {
    const char* prefix =
        version->interfaceKind == 0 ? "LPT Can Driver Version: " : "PCI Can Driver Version: ";
    return QString::fromLatin1(prefix) +
           FourNumbers(version->major, version->minor, version->zero, version->build);
  }
  return QStringLiteral("Unidentified Can Driver Version!");
}

QString VersionBoxText(const LinkoraVersionRecord& record, const QString& driverLine) {
  // Word 0 of Version is not shown; the Corvel version is the fixed 1.70.0.13.
  return FieldText(record.ProductText) + QStringLiteral("\n\nMotion Control Version: ") +
         FourNumbers(record.Version[1], record.Version[2], record.Version[3], record.Version[4]) +
         QStringLiteral("\n") + driverLine + QStringLiteral("\nCorvel Version:          ") +
         FourNumbers(1, 70, 0, 13) + QStringLiteral("\n\n") + FieldText(record.AddressText) +
         QStringLiteral("\n");
}

}  // namespace vantor::corvel
