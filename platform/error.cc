/*
 * Turns error numbers into German or English texts and builds the German report of an error that
 * ends the program. The one-argument RuntimeError constructor stores the German text as its
 * description, which StandardReport later reads back; the English text is looked up from the
 * number alone. Both lookups accept any number, falling back to a generic text.
 */
#include "platform/error.h"

namespace tamblo {

std::string ErrorDescription(int number) {
  switch (number) {
    case 5: return "Unzul\xC3\xA4ssiger Prozeduraufruf oder ung\xC3\xBCltiges Argument";
    case 6: return "\xC3\x9C" "berlauf";
    case 7: return "Nicht gen\xC3\xBCgend Speicher";
    case 9: return "Index au\xC3\x9F" "erhalb des g\xC3\xBCltigen Bereichs";
    case 13: return "Typen unvertr\xC3\xA4glich";
    case 52: return "Dateiname oder -nummer falsch";
    case 53: return "Datei nicht gefunden";
    // The literal is split because the f that follows would otherwise be read as part of the hex
    // escape.
    case 55: return "Datei bereits ge\xC3\xB6" "ffnet";
    case 57: return "Fehler beim Ger\xC3\xA4te-E/A";
    case 58: return "Datei existiert bereits";
    case 61: return "Datentr\xC3\xA4ger voll";
    case 67: return "Zu viele Dateien";
    case 68: return "Ger\xC3\xA4t nicht verf\xC3\xBC" "gbar";
    case 70: return "Zugriff verweigert";
    case 71: return "Datentr\xC3\xA4ger nicht bereit";
    case 75: return "Fehler beim Zugriff auf Pfad/Datei";
    case 76: return "Pfad nicht gefunden";
    default: return "Anwendungs- oder objektdefinierter Fehler";
  }
}

// Keep the cases in step with ErrorDescription: a number added only there would get the generic
// text here.
std::string EnglishErrorDescription(int number) {
  switch (number) {
    case 5: return "invalid procedure call or argument";
    case 6: return "overflow";
    case 7: return "out of memory";
    case 9: return "subscript out of range";
    case 13: return "type mismatch";
    case 52: return "bad file name or number";
    case 53: return "file not found";
    case 55: return "file already open";
    case 57: return "device I/O error";
    case 58: return "file already exists";
    case 61: return "disk full";
    case 67: return "too many files";
    case 68: return "device unavailable";
    case 70: return "permission denied";
    case 71: return "disk not ready";
    case 75: return "path/file access error";
    case 76: return "path not found";
    default: return "application-defined or object-defined error";
  }
}

std::string StandardReport(const RuntimeError& e) {
  // Takes the description from the error, not from its number, so a text given by the thrower is
  // kept: 70 with "gesperrt" reports "gesperrt", not "Zugriff verweigert".
  return "Laufzeitfehler '" + std::to_string(e.number()) + "':\r\r" + e.description();
}

}  // namespace tamblo
