#include "headless/keytext.h"

// Placeholder until the key router lands.
KeyTextTyper::KeyTextTyper(std::string t) : text(std::move(t)) {}
void KeyTextTyper::onFrame(uint64_t) { next = text.size(); }
bool KeyTextTyper::done() const { return next >= text.size(); }
