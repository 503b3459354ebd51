# The Equalizer window changes what is heard: middle C clicked and recorded from the sink, flat and
# then with the 1 kHz band dragged to +12 dB. Its 4th harmonic, near 1 kHz, must come out 8 to 12 dB
# louder and its fundamental, two octaves below the band, within 1 dB; and the gains must be in the
# settings file the program saved. A picture of the window with the band raised goes to the artifacts.
checks+=(equalizer-heard equalizer-saved)
parts+=(equalizer_checks)

equalizer_value_is() {  # equalizer_value_is BAND TEXT: the band's value label shows TEXT
  [ "$(field text "$(probe tool-state RelliskEqualizer $((id[eq-value] + $1)))")" = "$2" ]
}

equalizer_heard_check() {
  [ -n "${kx:-}" ] || { echo "there is no point for middle C on the keyboard strip"; return; }
  probe command "${id[cmd-equalizer]}" >/dev/null
  probe tool RelliskEqualizer 10000 >/dev/null || { echo "the Equalizer window did not open"; return; }
  [ "$(field checked "$(probe tool-state RelliskEqualizer "${id[eq-on]}")")" = yes ] ||
    probe tool-press RelliskEqualizer "${id[eq-on]}" >/dev/null
  probe tool-press RelliskEqualizer "${id[eq-flat]}" >/dev/null
  wait_until 5 equalizer_value_is 5 "0.0" || { echo "Flat did not bring 1k to 0.0"; return; }
  probe status 0 "Ready" 60000 >/dev/null
  local flat boosted fundamental result low high
  sleep 1
  flat=$(hold_middle_c 1.5)
  sleep 2  # the note's release and the room die away
  probe tool-slide RelliskEqualizer $((id[eq-slider] + 5)) 0 >/dev/null
  wait_until 5 equalizer_value_is 5 "12.0" || { echo "the 1k slider at its top does not show 12.0"; return; }
  boosted=$(hold_middle_c 1.5)
  sleep 1
  tool_screenshot RelliskEqualizer wine-equalizer >/dev/null
  fundamental=$(printf '%s\n' "${sounding[@]}" | sort -g | head -n 1)
  result=$("$oracle" boost "$work/sink.f32" "$flat" "$boosted" "$fundamental" \
    "$(awk "BEGIN { print 4 * $fundamental }")") || { echo "$result"; return; }
  low=$(sed -n 1p <<<"$result" | cut -d' ' -f3)
  high=$(sed -n 2p <<<"$result" | cut -d' ' -f3)
  awk "BEGIN { exit !($high >= 8 && $high <= 12 && $low >= -1 && $low <= 1) }" ||
    { echo "at +12 dB on 1k the 4th harmonic is $high dB and the fundamental $low dB against flat"; return; }
  echo "ok 4th harmonic $(sed -n 2p <<<"$result" | cut -d' ' -f2) Hz $high dB, fundamental $low dB; $artifacts/wine-equalizer.png"
}

equalizer_saved_check() {
  local gains
  gains=$(field gains "$("$oracle" settings "$(tool_appdata)")")
  [ "$gains" = "0 0 0 0 0 12 0 0 0 0" ] || { echo "the settings file holds the gains ${gains:-none}"; return; }
  echo "ok $gains"
}

equalizer_checks() {
  local result
  result=$(equalizer_heard_check)
  if [ "${result%% *}" = ok ]; then pass equalizer-heard "${result#ok }"; else fail equalizer-heard "$result"; fi
  result=$(equalizer_saved_check)
  if [ "${result%% *}" = ok ]; then pass equalizer-saved "${result#ok }"; else fail equalizer-saved "$result"; fi
  # Flat again, for what is heard after and for the next run in this prefix.
  probe tool-press RelliskEqualizer "${id[eq-flat]}" >/dev/null
  wait_until 5 equalizer_value_is 5 "0.0"
  probe dialog-close RelliskEqualizer >/dev/null
}
