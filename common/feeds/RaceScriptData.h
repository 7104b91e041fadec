#pragma once
// Hooks of the race script's data functions that the program fills at start: the competitor
// registry lookup. Set once at start, before other threads run; any thread may call.

class CDriver;

// Fills the competitor from the registry by the fields set (email, regid, transponder_1); false
// when it is not found or the registry cannot be asked.
typedef bool (*CompetitorLookup)(CDriver& driver);

// Null puts back the default, which finds nothing.
void SetCompetitorLookup(CompetitorLookup lookup);

// Builds the translate() table again on its next use; for tests that change the translator.
void ResetRaceTranslations();
