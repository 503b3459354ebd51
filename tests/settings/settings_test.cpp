/*
 * Exercises the settings at three levels: reading and building JSON, saving and loading a file,
 * and the process-wide record behind the setters and lookups. The JSON tests work on Settings
 * values of their own, while the others change the shared record and read it back through
 * currentSettings or the lookup functions. The fixture resets that record around each test, so no
 * test may rely on what another one left. File tests use a temporary folder in the place of
 * APPDATA.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "platform/platform.h"
#include "test_support/temp_folder.h"

namespace rellisk {
namespace {

// A parse failure is recorded as a test failure, but defaults are still returned, so the caller
// goes on without a null root.
Settings fromText(std::string_view text) {
  JsonPtr root = jsonParse(text, nullptr);
  EXPECT_TRUE(root) << text;
  return root ? settingsFromJson(*root) : Settings{};
}

// Binary mode keeps line ends untranslated, so texts are compared byte for byte.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Builds a JSON array of ten gains; the first is passed as text, so "-20" gives -20 followed by
// nine zeros.
std::string gainsText(std::string_view first) {
  return "[" + std::string(first) + ",0,0,0,0,0,0,0,0,0]";
}

// The process-wide record starts from the defaults in every test.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { resetSettings(); }
  // Resets again so that nothing set here reaches tests outside this fixture in the same process.
  void TearDown() override { resetSettings(); }
  // Has to agree with the path that settingsFile builds, because some tests write this file by
  // hand and then load it.
  std::filesystem::path file() const { return appData_.path() / "Rellisk" / "Settings.json"; }
  TempFolder appData_;
};

TEST_F(SettingsTest, ReadsKeySignatureAndEqualizerWithTheirLimits) {
  // Sharps lose their fraction toward zero and then have to lie in -7 to 7: 7.9 gives 7 and -7.5
  // gives -7, but 9, -8 and 1e300 fall back to 0. Gains are clamped instead, so 20 becomes 12. A
  // value of the wrong kind, such as "3" or an isMinor of 1, counts as the default.
  struct Case {
    const char* json;
    int sharps;
    bool isMinor;
    float firstGain;
  } cases[] = {
      {"{}", 0, false, 0},
      {"{\"keySignature\":{\"sharps\":9}}", 0, false, 0},
      {"{\"keySignature\":{\"sharps\":-7,\"isMinor\":true}}", -7, true, 0},
      {"{\"keySignature\":{\"sharps\":7.9}}", 7, false, 0},
      {"{\"keySignature\":{\"sharps\":-7.5}}", -7, false, 0},
      {"{\"keySignature\":{\"sharps\":-8}}", 0, false, 0},
      {"{\"keySignature\":{\"sharps\":1e300,\"isMinor\":1}}", 0, false, 0},
      {"{\"keySignature\":{\"sharps\":\"3\"}}", 0, false, 0},
      {"{\"equalizer\":{\"gains\":[20]}}", 0, false, 12},
      {"{\"equalizer\":{\"gains\":[-1e300]}}", 0, false, -12},
      {"{\"equalizer\":{\"gains\":[\"5\"]}}", 0, false, 0},
      {"{\"equalizer\":{\"gains\":[-3.25]}}", 0, false, -3.25f},
  };
  for (const Case& c : cases) {
    Settings values = fromText(c.json);
    EXPECT_EQ(values.sharps, c.sharps) << c.json;
    EXPECT_EQ(values.isMinor, c.isMinor) << c.json;
    EXPECT_EQ(values.gains[0], c.firstGain) << c.json;
    // A gains array with one item sets the first band alone; the bands it lacks stay at 0.
    for (int i = 1; i < kEqualizerBands; ++i) EXPECT_EQ(values.gains[i], 0) << c.json;
  }
  // A number in the place of the equalizer object and a null in the place of a boolean both leave
  // the defaults, with the two switches on.
  Settings defaults = fromText("{\"equalizer\":5,\"fitAdjustsGauges\":null}");
  EXPECT_TRUE(defaults.fitAdjustsGauges);
  EXPECT_TRUE(defaults.isEnabled);
  EXPECT_TRUE(defaults.openclDevice.empty());
  EXPECT_TRUE(defaults.preset.empty());

  // Texts that are too long are cut, not refused: 300 characters come down to 255 for the device
  // and 70 to 63 for the preset name.
  Settings values = fromText("{\"fitAdjustsGauges\":false,\"openclDevice\":\"" + std::string(300, 'd') +
                             "\",\"equalizer\":{\"isEnabled\":false,\"preset\":\"" + std::string(70, 'p') + "\"}}");
  EXPECT_FALSE(values.fitAdjustsGauges);
  EXPECT_FALSE(values.isEnabled);
  EXPECT_EQ(values.openclDevice, std::string(255, 'd'));
  EXPECT_EQ(values.preset, std::string(63, 'p'));
}

TEST_F(SettingsTest, ReadsPresetsSkippingTheNamelessUpToTheLimit) {
  std::string presets;
  // Entry i is named P(100 + i) with a first gain of i - 20, so P100 asks for -20.
  for (int i = 0; i < 70; ++i)
    presets += (i ? "," : "") + std::string("{\"name\":\"P") + std::to_string(100 + i) + "\",\"gains\":" +
               gainsText(std::to_string(i - 20)) + "}";
  // Of the five entries ahead of the P names, the first three have no usable name. Bright and Airy
  // take two of the 64 places, which leaves 62 for P100 to P161; P162 to P169 are dropped.
  Settings values = fromText("{\"equalizer\":{\"presets\":[{\"name\":\"\"},{\"gains\":[1]},{\"name\":7},"
                             "{\"name\":\"bright\"},{\"name\":\"Airy\",\"gains\":[1,2,3]}," + presets + "]}}");
  ASSERT_EQ(values.presetCount, 64);
  // Read in order until 64 are held, then sorted with letter case ignored.
  EXPECT_EQ(values.presets[0].name, "Airy");
  // By character code "bright" would come after every P name; second place shows that case is
  // ignored.
  EXPECT_EQ(values.presets[1].name, "bright");
  EXPECT_EQ(values.presets[2].name, "P100");
  EXPECT_EQ(values.presets[2].gains[0], -12);  // -20 clamped
  EXPECT_EQ(values.presets[63].name, "P161");
  EXPECT_EQ(values.presets[0].gains[2], 3);
  EXPECT_EQ(values.presets[0].gains[3], 0);

  // A name of stray UTF-8 continuation bytes cuts to nothing and is skipped like an empty one.
  values = fromText("{\"equalizer\":{\"presets\":[{\"name\":\"a" + std::string(70, '\x80') + "\"}]}}");
  EXPECT_EQ(values.presetCount, 0);
}

TEST_F(SettingsTest, ReadsRoutingEntries) {
  // Six entries go in, but the one with an empty source and the one without a source are skipped,
  // which leaves four.
  Settings values = fromText(
      "{\"routing\":["
      "{\"source\":\"keys\",\"master\":7},"
      "{\"source\":\"\",\"master\":2},"
      "{\"master\":2},"
      "{\"source\":\"Alpha\",\"master\":2.8,\"channels\":[3,0,-1,4,-2,1.5,null,\"2\",2,-1,1,1,1,1,1,1]},"
      "{\"source\":\"beta\",\"master\":null,\"channels\":[2,2,2,2,2,2,2,2,2,2,2,2,2,2,2]},"
      "{\"source\":\"Gamma \\u00e9\\ud83c\\udfb9\",\"master\":0}"
      "]}");
  ASSERT_EQ(values.routingCount, 4);
  // The entries come back sorted with letter case ignored: "keys" was read first but ends last,
  // and "beta" stands before "Gamma".
  const InputRouting &alpha = values.routing[0], &beta = values.routing[1], &gamma = values.routing[2],
                     &keys = values.routing[3];
  EXPECT_TRUE(std::u16string_view(alpha.source) == u"Alpha");
  EXPECT_TRUE(std::u16string_view(beta.source) == u"beta");
  // The last two escapes in the JSON are a surrogate pair and have to arrive as the one character
  // U+1F3B9.
  EXPECT_TRUE(std::u16string_view(gamma.source) == u"Gamma \u00e9\U0001F3B9");
  EXPECT_TRUE(std::u16string_view(keys.source) == u"keys");

  EXPECT_TRUE(alpha.hasMaster);
  EXPECT_EQ(alpha.master, 2);
  EXPECT_TRUE(alpha.hasChannels);
  // Keyboards run from 0 to 3, and -1 means no choice. So 4 and -2 are out of range, null and "2"
  // are not numbers, and all four become -1, while 1.5 loses its fraction and becomes 1.
  const int expected[kMidiChannels] = {3, 0, -1, -1, -1, 1, -1, -1, 2, -1, 1, 1, 1, 1, 1, 1};
  for (int i = 0; i < kMidiChannels; ++i) EXPECT_EQ(alpha.channels[i], expected[i]) << i;

  EXPECT_FALSE(beta.hasMaster);  // null counts as absent
  EXPECT_EQ(beta.master, 1);
  EXPECT_FALSE(beta.hasChannels);  // 15 values are not a channel table
  EXPECT_TRUE(gamma.hasMaster);
  EXPECT_EQ(gamma.master, 0);
  EXPECT_TRUE(keys.hasMaster);
  // The key was there, so hasMaster stays true, but the value falls back to the default keyboard
  // 1.
  EXPECT_EQ(keys.master, 1);  // 7 is no keyboard
  // An entry without a channel table still holds defaults: keyboard 0 for the drum channel and -1
  // for the others.
  EXPECT_EQ(keys.channels[kDrumChannel], 0);
  EXPECT_EQ(keys.channels[0], -1);
}

TEST_F(SettingsTest, WritesGainsToOneDecimalAndOnlyTheKeysThatHoldSomething) {
  Settings values;
  // Halves round away from zero: -1.25 is exact in binary and has to give -1.3, where rounding to
  // even would give -1.2.
  float gains[kEqualizerBands] = {1.26f, -0.05f, 0.05f, -1.25f, 11.96f, 0.04f, 12, -12, 3.14159f, 0};
  std::copy(std::begin(gains), std::end(gains), values.gains);
  values.routingCount = 2;
  // One unit is enough for a name, since the rest of the array is already zero and ends it.
  values.routing[0].source[0] = u'a';
  values.routing[1].source[0] = u'b';
  values.routing[1].hasMaster = true;
  values.routing[1].master = 3;
  values.routing[1].hasChannels = true;
  JsonPtr root = settingsJson(values);
  ASSERT_TRUE(root);

  const double written[kEqualizerBands] = {1.3, -0.1, 0.1, -1.3, 12, 0, 12, -12, 3.1, 0};
  const JsonValue* equalizer = jsonGet(root.get(), "equalizer");
  // The fallback 99 lies outside the gain range, so a missing item cannot pass for a written 0.
  for (int i = 0; i < kEqualizerBands; ++i)
    EXPECT_EQ(jsonNumber(jsonItem(jsonGet(equalizer, "gains"), i), 99), written[i]) << i;
  EXPECT_FALSE(jsonGet(root.get(), "openclDevice"));
  EXPECT_FALSE(jsonGet(equalizer, "preset"));
  // An empty preset list is still written as an array, unlike empty texts, whose keys are left
  // out.
  EXPECT_EQ(jsonCount(jsonGet(equalizer, "presets")), 0);
  EXPECT_TRUE(jsonIsKind(jsonGet(equalizer, "presets"), JsonKind::array));
  const JsonValue* routing = jsonGet(root.get(), "routing");
  ASSERT_EQ(jsonCount(routing), 2);
  EXPECT_EQ(jsonText(jsonGet(jsonItem(routing, 0), "source"), ""), "a");
  // Neither flag is set for the first entry, so both keys are left out and a later load sees them
  // as absent.
  EXPECT_FALSE(jsonGet(jsonItem(routing, 0), "master"));
  EXPECT_FALSE(jsonGet(jsonItem(routing, 0), "channels"));
  EXPECT_EQ(jsonNumber(jsonGet(jsonItem(routing, 1), "master"), 0), 3);
  EXPECT_EQ(jsonCount(jsonGet(jsonItem(routing, 1), "channels")), kMidiChannels);
  EXPECT_EQ(jsonNumber(jsonGet(jsonGet(root.get(), "keySignature"), "sharps"), 9), 0);
}

TEST_F(SettingsTest, SavesAndLoadsThroughTheFileUnderAppData) {
  setKeySignature(-3, true);
  setOpenclDevice("Portable Computing Language: cpu");
  setFitAdjustsGauges(false);
  float gains[kEqualizerBands] = {};
  gains[4] = 2.5f;
  setEqualizerGains(gains);
  savePreset("Warm");
  setMasterKeyboard(u"Keystation 88", 2);
  setChannelKeyboard(u"Keystation 88", 9, 3);
  saveSettings(appData_.path());
  ASSERT_TRUE(std::filesystem::exists(file()));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file().parent_path()), {}), 1);  // no temporary left
  std::string text = readText(file());

  // After this reset, the values checked below can come only from the file.
  resetSettings();
  loadSettings(appData_.path());
  Settings s = currentSettings();
  EXPECT_EQ(s.sharps, -3);
  EXPECT_TRUE(s.isMinor);
  EXPECT_EQ(s.openclDevice, "Portable Computing Language: cpu");
  EXPECT_FALSE(s.fitAdjustsGauges);
  EXPECT_EQ(s.gains[4], 2.5f);
  EXPECT_EQ(s.preset, "Warm");
  ASSERT_TRUE(findPreset("Warm"));
  EXPECT_EQ(findPreset("Warm")->gains[4], 2.5f);
  // channelSetting gives the stored choice and keyboardForChannel the keyboard that results.
  // Channel 0 stores -1 and so follows the master to 2; channel 9 has its own choice, 3.
  EXPECT_EQ(channelSetting(u"Keystation 88", 9), 3);
  EXPECT_EQ(channelSetting(u"Keystation 88", 0), -1);
  EXPECT_EQ(keyboardForChannel(u"Keystation 88", 0), 2);
  EXPECT_EQ(keyboardForChannel(u"Keystation 88", 9), 3);

  // Saving what was loaded gives the same file.
  saveSettings(appData_.path());
  EXPECT_EQ(readText(file()), text);
}

TEST_F(SettingsTest, AFailedSaveKeepsTheOldFileAndABadFileChangesNothing) {
  // An APPDATA folder whose settings file leaves no room for the temporary file's name, deep enough for
  // the system's path limit in names of a length it allows.
  std::filesystem::path longAppData = appData_.path() / "a";
  // Grows the path by one character at a time and starts a new folder once a name reaches 200. It
  // stops at the first length where no temporary name fits, while the shorter settings path itself
  // can still be created.
  while (temporaryPathFor(*settingsFile(longAppData), 0)) {
    if (longAppData.filename().native().size() < 200)
      longAppData += "a";
    else
      longAppData /= "a";
  }
  std::filesystem::create_directories(settingsFile(longAppData)->parent_path());
  std::ofstream(*settingsFile(longAppData)) << "{\"keySignature\":{\"sharps\":4}}";
  std::string before = readText(*settingsFile(longAppData));
  setKeySignature(-2, false);
  std::string message;
  EXPECT_FALSE(saveSettings(longAppData, &message));
  EXPECT_NE(message.find("could not be written"), std::string::npos) << message;
  EXPECT_EQ(readText(*settingsFile(longAppData)), before);
  // The same record saves under a shorter path. This also creates the folder that the loop below
  // needs for its files.
  EXPECT_TRUE(saveSettings(appData_.path()));

  setKeySignature(1, false);
  setMasterKeyboard(u"Kept", 3);
  // In turn: an object cut short after a readable sharps value, a root that is no object, an empty
  // file and bytes that are not JSON. Sharps staying at 1 instead of 5 shows that nothing is taken
  // from a partly readable file.
  for (const char* bad : {"{\"keySignature\":{\"sharps\":5}", "[1]", "", "\x89PNG\r\n\x1a\n"}) {
    std::ofstream(file(), std::ios::binary) << bad;
    loadSettings(appData_.path());
    EXPECT_EQ(currentSettings().sharps, 1) << bad;
    EXPECT_EQ(masterKeyboard(u"Kept"), 3) << bad;
  }
  loadSettings(appData_.path() / "missing");
  EXPECT_EQ(currentSettings().sharps, 1);

  // Without an APPDATA folder nothing is read or written.
  std::filesystem::remove(file());
  // Having no folder counts as success, so no error is reported for it.
  EXPECT_TRUE(saveSettings(std::nullopt));
  loadSettings(std::nullopt);
  EXPECT_EQ(currentSettings().sharps, 1);
  EXPECT_EQ(settingsFile(std::nullopt), std::nullopt);
}

TEST_F(SettingsTest, SettersKeepValuesWithinTheirLimits) {
  // The setter clamps 9 to 7, whereas reading 9 from JSON gives 0.
  setKeySignature(9, true);
  EXPECT_EQ(currentSettings().sharps, 7);
  setKeySignature(-8, false);
  EXPECT_EQ(currentSettings().sharps, -7);
  // NaN compares false with both limits, so clamping alone would let it through; it has to become
  // 0.
  const float gains[kEqualizerBands] = {20, -13, std::numeric_limits<float>::quiet_NaN(), 1.5f};
  setEqualizerGains(gains);
  const float kept[kEqualizerBands] = {12, -12, 0, 1.5f};
  for (int i = 0; i < kEqualizerBands; ++i) EXPECT_EQ(currentSettings().gains[i], kept[i]) << i;
  setOpenclDevice(std::string(300, 'd'));
  EXPECT_EQ(currentSettings().openclDevice, std::string(255, 'd'));
}

TEST_F(SettingsTest, PresetsAreReplacedByNameAndLimitedTo64) {
  float gains[kEqualizerBands] = {3};
  setEqualizerGains(gains);
  savePreset("Bright");
  gains[0] = -4;
  setEqualizerGains(gains);
  EXPECT_TRUE(currentSettings().preset.empty());  // gains by hand are "Custom"
  savePreset("Bright");
  EXPECT_EQ(currentSettings().presetCount, 1);
  EXPECT_EQ(findPreset("Bright")->gains[0], -4);
  // Lookup minds letter case even though the sort order ignores it.
  EXPECT_EQ(findPreset("bright"), std::nullopt);  // exact names
  EXPECT_EQ(findPreset(""), std::nullopt);
  savePreset("");
  EXPECT_EQ(currentSettings().presetCount, 1);

  // Starts at 1 because "Bright" already holds a place; 63 more names make 64.
  for (int i = 1; i < kMaxEqualizerPresets; ++i) savePreset("p" + std::to_string(i));
  EXPECT_EQ(currentSettings().presetCount, 64);
  savePreset("one too many");
  Settings s = currentSettings();
  EXPECT_EQ(s.presetCount, 64);
  EXPECT_EQ(findPreset("one too many"), std::nullopt);
  // The refused save leaves the last stored preset as the current one, so the current name still
  // refers to a preset that exists.
  EXPECT_EQ(s.preset, "p63");
  EXPECT_EQ(s.presets[0].name, "Bright");
  EXPECT_EQ(s.presets[1].name, "p1");
  // Names sort as text, not by number, so p10 follows p1 and p9 comes last.
  EXPECT_EQ(s.presets[2].name, "p10");
  EXPECT_EQ(s.presets[63].name, "p9");

  // Choosing a preset brings back its gains; an unknown name changes nothing.
  gains[0] = 7;
  setEqualizerGains(gains);
  EXPECT_FALSE(choosePreset("absent"));
  EXPECT_EQ(currentSettings().gains[0], 7);
  EXPECT_TRUE(choosePreset("Bright"));
  EXPECT_EQ(currentSettings().gains[0], -4);
  EXPECT_EQ(currentSettings().preset, "Bright");

  // Deleting a preset that is not the current one leaves the choice alone; deleting the current
  // one clears its name.
  deletePreset("p10");
  EXPECT_EQ(currentSettings().presetCount, 63);
  EXPECT_EQ(findPreset("p10"), std::nullopt);
  EXPECT_EQ(currentSettings().preset, "Bright");
  deletePreset("Bright");
  EXPECT_TRUE(currentSettings().preset.empty());
  ASSERT_TRUE(findPreset("p62"));
  deletePreset("absent");
  EXPECT_EQ(currentSettings().presetCount, 62);
}

TEST_F(SettingsTest, RoutesChannelsToKeyboards) {
  setMasterKeyboard(u"Master two", 2);
  // Channel c gets keyboard c % 4, so channel 6 gets 2. The next two lines then clear the choice
  // of channel 9 and set the master it follows.
  for (int channel = 0; channel < kMidiChannels; ++channel) setChannelKeyboard(u"Table", channel, channel % 4);
  setChannelKeyboard(u"Table", 9, -1);
  setMasterKeyboard(u"Table", 3);
  setChannelKeyboard(u"Channel only", 2, 0);
  // No keyboard: ignored, and no entry is made for it.
  setMasterKeyboard(u"Table", 4);
  setChannelKeyboard(u"Table", 1, 4);
  setChannelKeyboard(u"Table", 1, -2);
  // For a master -1 is no valid value, although for a channel it clears the choice.
  setMasterKeyboard(u"Nothing", -1);
  // Channels count from 0, so 9 is the drum channel. An input without an entry plays on keyboard
  // 1, but its drum channel and channel numbers outside 0 to 15 give 0.
  struct Case {
    const char16_t* source;
    int channel;
    int keyboard;
  } cases[] = {
      {u"unknown", 0, 1},        {u"unknown", 9, 0},   {u"unknown", 16, 0},   {u"unknown", -1, 0},
      {u"Master two", 0, 2},     {u"Master two", 15, 2}, {u"Master two", 9, 0},
      {u"master two", 0, 1},     // names are compared exactly
      {u"Table", 1, 1},          {u"Table", 2, 2},     {u"Table", 4, 0},      {u"Table", 3, 3},
      {u"Table", 9, 3},          // -1 on channel 10 follows the master
      {u"Channel only", 2, 0},   {u"Channel only", 0, 1}, {u"Channel only", 9, 0},
  };
  // The message narrows each UTF-16 unit to a char, which is enough for these ASCII names.
  for (const Case& c : cases)
    EXPECT_EQ(keyboardForChannel(c.source, c.channel), c.keyboard)
        << std::string(c.source, c.source + std::char_traits<char16_t>::length(c.source)) << " " << c.channel;
  EXPECT_EQ(masterKeyboard(u"Master two"), 2);
  EXPECT_EQ(masterKeyboard(u"Channel only"), 1);
  // Setting only a master leaves the drum channel at its default 0, so drums do not follow the
  // master until -1 is set, as for "Table".
  EXPECT_EQ(channelSetting(u"Master two", 9), 0);
  EXPECT_EQ(channelSetting(u"Master two", 3), -1);
  EXPECT_EQ(channelSetting(u"Table", 9), -1);
  EXPECT_EQ(channelSetting(u"Table", 6), 2);

  Settings s = currentSettings();
  // Three entries show that neither the rejected master for "Nothing" nor the lookups of unknown
  // names added one.
  ASSERT_EQ(s.routingCount, 3);
  EXPECT_TRUE(std::u16string_view(s.routing[0].source) == u"Channel only");
  EXPECT_TRUE(std::u16string_view(s.routing[1].source) == u"Master two");
  EXPECT_TRUE(std::u16string_view(s.routing[2].source) == u"Table");
}

// A "channels" array of another length than 16 is no channel table, and the values it held must not
// come back once the user sets a single channel of that input.
TEST_F(SettingsTest, AChannelTableOfTheWrongLengthKeepsNothingOfIt) {
  std::string fifteen = "[3,3,3,3,3,3,3,3,3,3,3,3,3,3,3]", seventeen = "[2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2]";
  // An ofstream does not create folders, and nothing has been saved yet in this test.
  std::filesystem::create_directories(file().parent_path());
  std::ofstream(file(), std::ios::binary)
      << "{\"routing\":[{\"source\":\"Short\",\"master\":2,\"channels\":" << fifteen
      << "},{\"source\":\"Long\",\"channels\":" << seventeen << "}]}";
  loadSettings(appData_.path());
  for (const char16_t* source : {u"Short", u"Long"}) {
    // "Short" brings its master 2 from the file; "Long" has none and gets the default 1.
    int master = masterKeyboard(source);
    for (int channel = 0; channel < kMidiChannels; ++channel) {
      EXPECT_EQ(channelSetting(source, channel), channel == kDrumChannel ? 0 : -1) << channel;
      EXPECT_EQ(keyboardForChannel(source, channel), channel == kDrumChannel ? 0 : master) << channel;
    }
    // Setting one channel puts a table in force for this input. Its other channels have to start
    // from the defaults: channel 1 of "Short" must still give the master 2, not the 3 from the
    // file.
    setChannelKeyboard(source, 0, 1);
    for (int channel = 1; channel < kMidiChannels; ++channel)
      EXPECT_EQ(keyboardForChannel(source, channel), channel == kDrumChannel ? 0 : master) << channel;
    EXPECT_EQ(keyboardForChannel(source, 0), 1);
  }
}

TEST_F(SettingsTest, KeepsAtMost64InputsAndCutsLongNames) {
  // Adding i to the letter A gives 70 different names, six more than there are places.
  for (int i = 0; i < 70; ++i) setMasterKeyboard(u"In " + std::u16string(1, char16_t(u'A' + i)), 2);
  EXPECT_EQ(currentSettings().routingCount, 64);
  EXPECT_EQ(keyboardForChannel(u"In A", 0), 2);
  // This is the 66th name, which found the list full, so it has no entry and plays on the default
  // keyboard.
  EXPECT_EQ(keyboardForChannel(std::u16string(u"In ") + char16_t(u'A' + 65), 0), 1);

  resetSettings();
  std::u16string longName(62, u'n');
  longName += u"\U0001F3B9tail";  // a surrogate pair across the 63-unit limit
  setMasterKeyboard(longName, 3);
  // The pair fills units 63 and 64. Cutting at 63 would leave half of it, so the cut moves back to
  // 62.
  EXPECT_EQ(std::u16string_view(currentSettings().routing[0].source).size(), 62u);
  // The uncut name still finds its entry, so lookups have to shorten names in the same way as the
  // setter.
  EXPECT_EQ(keyboardForChannel(longName, 0), 3);
  saveSettings(appData_.path());
  resetSettings();
  loadSettings(appData_.path());
  EXPECT_EQ(keyboardForChannel(longName, 0), 3);
}

// The MIDI thread looks up keyboards while the window thread edits the routing (entries are added
// and sorted under it) and the other settings; a run under ThreadSanitizer shows any access that
// misses the lock.
TEST_F(SettingsTest, LooksUpRoutingWhileItChanges) {
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  // From here to the join nothing may leave the test early, since destroying a joinable
  // std::thread ends the process. The thread therefore only counts bad values, and the check
  // follows the join.
  std::thread midi([&] {
    while (!done) {
      for (int channel = 0; channel < kMidiChannels; ++channel) {
        int keyboard = keyboardForChannel(u"Input 7", channel);
        int setting = channelSetting(u"Input 7", channel);
        // The two values come from separate calls, and the routing may change between them, so
        // each is checked against its own range and not against the other.
        if (keyboard < 0 || keyboard > 3 || setting < -1 || setting > 3) ++wrong;
      }
      if (masterKeyboard(u"Input 3") > 3 || currentSettings().routingCount > kMaxInputRoutings) ++wrong;
    }
  });
  for (int round = 0; round < 200; ++round) {
    for (int i = 0; i < 16; ++i) {
      // Sixteen steps over ten names: steps 10 to 15 return to inputs 0 to 5 and set a second
      // channel there.
      std::u16string source = u"Input " + std::u16string(1, char16_t(u'0' + i % 10));
      setMasterKeyboard(source, round % 4);
      setChannelKeyboard(source, i, (round + i) % 4);
    }
    // Runs through the whole range from -7 to 7.
    setKeySignature(round % 15 - 7, round % 2 == 0);
    savePreset("p" + std::to_string(round % 8));
    // Emptying the record in rounds 0, 50, 100 and 150 makes the next round add its entries anew,
    // so the reader meets insertions as well as updates.
    if (round % 50 == 0) resetSettings();
  }
  // Has to come before the join, or the thread would loop forever.
  done = true;
  midi.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace rellisk
