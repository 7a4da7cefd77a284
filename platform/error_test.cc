// The German descriptions of the run-time errors and the standard report built from them.
#include "platform/error.h"

#include <gtest/gtest.h>

namespace tamblo {
namespace {

// The texts that a German Windows shows for these numbers, in UTF-8.
TEST(ErrorTest, EachNumberHasItsGermanDescription) {
  const struct {
    int number;
    const char* description;
  } cases[] = {
      {5, "Unzul\xC3\xA4ssiger Prozeduraufruf oder ung\xC3\xBCltiges Argument"},
      {6, "\xC3\x9C" "berlauf"},
      {7, "Nicht gen\xC3\xBCgend Speicher"},
      {9, "Index au\xC3\x9F" "erhalb des g\xC3\xBCltigen Bereichs"},
      {13, "Typen unvertr\xC3\xA4glich"},
      {52, "Dateiname oder -nummer falsch"},
      {53, "Datei nicht gefunden"},
      {55, "Datei bereits ge\xC3\xB6" "ffnet"},
      {57, "Fehler beim Ger\xC3\xA4te-E/A"},
      {58, "Datei existiert bereits"},
      {61, "Datentr\xC3\xA4ger voll"},
      {67, "Zu viele Dateien"},
      {68, "Ger\xC3\xA4t nicht verf\xC3\xBCgbar"},
      {70, "Zugriff verweigert"},
      {71, "Datentr\xC3\xA4ger nicht bereit"},
      {75, "Fehler beim Zugriff auf Pfad/Datei"},
      {76, "Pfad nicht gefunden"},
      // A number without a text of its own.
      {1000, "Anwendungs- oder objektdefinierter Fehler"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(c.description, ErrorDescription(c.number));
    const RuntimeError e(c.number);
    EXPECT_EQ(c.number, e.number());
    EXPECT_EQ(c.description, e.description());
  }
}

TEST(ErrorTest, StandardReportIsNumberInQuotesTwoCrAndDescription) {
  EXPECT_EQ("Laufzeitfehler '76':\r\rPfad nicht gefunden",
            StandardReport(RuntimeError(kErrPathNotFound)));
  EXPECT_EQ("Laufzeitfehler '61':\r\rDatentr\xC3\xA4ger voll",
            StandardReport(RuntimeError(kErrDiskFull)));
  // A description given by the host is reported as it is.
  EXPECT_EQ("Laufzeitfehler '70':\r\rgesperrt", StandardReport(RuntimeError(70, "gesperrt")));
}

}  // namespace
}  // namespace tamblo
