// Builds without a whole-buffer decoder: every payload goes to zlib.
#include "extlib/ExtLib_zlib.h"

CFastInflater::CFastInflater() : m_decompressor(nullptr) {}

CFastInflater::~CFastInflater() = default;

bool CFastInflater::Decode(const char*, unsigned long, char*, unsigned long, unsigned long*) { return false; }
