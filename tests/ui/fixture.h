#pragma once
// A program without windows or engine, with a host that records what the window side was asked to
// do and answers questions from a script; and small documents for it.

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/document.h"
#include "test_support/strings.h"
#include "ui/document_state.h"
#include "ui/program.h"

namespace rellisk {

struct FakeHost {
  Answer answer = Answer::cancel;
  bool ok = false;
  std::optional<std::filesystem::path> openPath, savePath, recordingPath;
  std::vector<std::string> questions;
  std::vector<std::string> warnings;  // "title: text"
  std::vector<Panel> shown;
  std::vector<std::string> addresses;
  std::vector<std::filesystem::path> proposed;
  unsigned refreshed = 0;
  int closed = 0;

  static FakeHost& of(void* user) { return *static_cast<FakeHost*>(user); }
  WindowHost table() {
    WindowHost host;
    host.user = this;
    host.askYesNoCancel = [](void* u, const std::string& q) { return of(u).questions.push_back(q), of(u).answer; };
    host.askOkCancel = [](void* u, const std::string& q) { return of(u).questions.push_back(q), of(u).ok; };
    host.warn = [](void* u, const std::string& title, const std::string& text) {
      of(u).warnings.push_back(title + ": " + text);
    };
    host.chooseOpenPath = [](void* u) { return of(u).openPath; };
    host.chooseSavePath = [](void* u, const std::filesystem::path& p) {
      of(u).proposed.push_back(p);
      return of(u).savePath;
    };
    host.chooseRecordingPath = [](void* u) { return of(u).recordingPath; };
    host.refresh = [](void* u, unsigned what) { of(u).refreshed |= what; };
    host.show = [](void* u, Panel panel) { of(u).shown.push_back(panel); };
    host.openAddress = [](void* u, const std::string& a) { of(u).addresses.push_back(a); };
    host.close = [](void* u) { ++of(u).closed; };
    return host;
  }
};

// A string on `key` at the register's default A4 of 415 Hz, with its own id.
inline InstrumentString keyString(int key, const char* name, uint8_t tag) {
  InstrumentString s = plainString(415 * std::pow(2.0, (key - 69) / 12.0));
  s.name = name;
  s.id.bytes[0] = tag;
  s.id.bytes[15] = 0x5;
  return s;
}

inline Register namedRegister(const char* name, uint8_t tag, std::vector<InstrumentString> strings) {
  Register reg;
  reg.name = name;
  reg.id.bytes[0] = tag;
  reg.id.bytes[15] = 0xA;
  reg.strings = std::move(strings);
  return reg;
}

// Two registers: "8' I" with strings on keys 60, 62 and 64 (listed out of key order) and "4'" an
// octave up with strings on 72 and 74.
inline Document twoRegisters() {
  Document doc;
  doc.registers.push_back(namedRegister("8' I", 1, {keyString(64, "E4", 13), keyString(60, "C4", 11),
                                                    keyString(62, "D4", 12)}));
  doc.registers.push_back(namedRegister("4'", 2, {keyString(72, "C5", 21), keyString(74, "D5", 22)}));
  return doc;
}

// A program holding `doc` as an untitled document, talking to `host`.
struct TestProgram {
  FakeHost host;
  Program program;
  explicit TestProgram(std::optional<Document> doc = twoRegisters(),
                       const std::optional<std::filesystem::path>& path = std::nullopt) {
    program.host = host.table();
    if (doc) installDocument(program, std::move(*doc), path);
    host.refreshed = 0;
  }
  const Document& doc() const { return *program.state.document; }
};

}  // namespace rellisk
