#include "unzipper.h"

// Placeholder until the archive reader lands: lists nothing, extracts nothing.
Unzipper::Unzipper(const char*, const char*, const char*) {}
Unzipper::~Unzipper() {}
unsigned long long Unzipper::First(STRING& name) { name = ""; return 0; }
unsigned long long Unzipper::Next(STRING& name) { name = ""; return 0; }
unsigned long long Unzipper::Total() const { return 0; }
int Unzipper::Extract(const char*, const char*) { return 0; }
void Unzipper::SetJournal(EXTRACTJOURNAL*) {}
void Unzipper::SetProgress(EXTRACTPROGRESS, void*) {}
