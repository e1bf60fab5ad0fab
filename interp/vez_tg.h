// Tags, foundation types and module tables.
#pragma once

#include <cstdint>

struct ty;

// Writes a tag's declaration on the print channel.
int tg_output(int channel, ty *t, uint32_t flags);
