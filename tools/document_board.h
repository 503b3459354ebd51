#pragma once
// The soundboard a tool plays a document on: the document's own, or when no library holds it (or its
// file was refused) the library's first, said on standard error so that the result is not mistaken
// for the document's sound.

#include <cstdio>
#include <string_view>

#include "model/document.h"
#include "model/soundboard.h"

namespace rellisk {

// Null when the library holds no board at all.
inline const Soundboard* documentSoundboard(const Document& document, const char* tool) {
  const std::string_view id = document.soundboard.view();
  const Soundboard* board = soundboardOrFirst(id);
  if (board && !id.empty() && !findSoundboard(id))
    std::fprintf(stderr, "%s: warning: the document's soundboard \"%.*s\" is not in the library; playing on \"%s\"\n",
                 tool, static_cast<int>(id.size()), id.data(), board->name.c_str());
  return board;
}

}  // namespace rellisk
