# The Equalizer window changes what is heard: middle C clicked and recorded from the sink, flat and
# then with the 1 kHz band dragged to +12 dB. Its 4th harmonic, near 1 kHz, must come out 8 to 12 dB
# louder and its fundamental, two octaves below the band, within 1 dB (to a tenth of a dB); and the
# gains must be in the settings file the program saved. A picture of the window with the band raised
# goes to the artifacts.
#
# Only the register with middle C's lowest string plays for the takes: another register of the same
# keyboard (a 4' an octave up) has a partial on the same frequency, and the engine's random pluck
# delay of up to a millisecond sets their phase anew at every click, so that their sum there differs
# by up to 5 dB from one click to the next. Its keyboard cell is clicked off for the takes and the
# edit undone afterwards.
checks+=(equalizer-heard equalizer-saved)
parts+=(equalizer_checks)

equalizer_value_is() {  # equalizer_value_is BAND TEXT: the band's value label shows TEXT
  [ "$(field text "$(probe tool-state RelliskEqualizer $((id[eq-value] + $1)))")" = "$2" ]
}

# Middle C's point on the keyboard strip as it is now (ox oy kx ky for hold_middle_c): the main
# window has been resized since the first checks found it.
equalizer_find_middle_c() {
  local piano pw ph scale
  piano=$(probe piano)
  read -r pw ph <<<"$(field size "$piano")"
  read -r ox oy <<<"$(field origin "$piano")"
  scale=$(awk "BEGIN { print $(field dpi "$piano") / 96 }")
  read -r kx ky <<<"$(field point "$("$oracle" click "$preset" "${pw:-0}" "${ph:-0}" "$scale" 60 2>&1)")"
  [ -n "${ky:-}" ]
}

# The register list's keyboard 1 cell of row ROW: its text, and a click that toggles it.
equalizer_keyboard_cell() { list_rows "${id[register-list]}" | awk -F'\t' -v r="$1" '{ split($1, n, " ") } n[1] == r { print $3 }'; }
equalizer_keyboard_cell_is_not() { [ "$(equalizer_keyboard_cell "$1")" != "$2" ]; }
equalizer_toggle_keyboard() {  # equalizer_toggle_keyboard ROW
  local before
  before=$(equalizer_keyboard_cell "$1")
  click_rect "$(field rect "$(probe cell-rect "${id[register-list]}" "$1" 1)")" &&
    wait_until 5 equalizer_keyboard_cell_is_not "$1" "$before"
}

equalizer_heard_check() {  # equalizer_heard_check FUNDAMENTAL, with the other registers off keyboard 1
  local fundamental=$1 flat boosted result low high
  [ -n "$fundamental" ] || { echo "no register of keyboard 1 sounds middle C"; return; }
  equalizer_find_middle_c || { echo "there is no point for middle C on the keyboard strip"; return; }
  probe command "${id[cmd-equalizer]}" >/dev/null
  probe tool RelliskEqualizer 10000 >/dev/null || { echo "the Equalizer window did not open"; return; }
  [ "$(field checked "$(probe tool-state RelliskEqualizer "${id[eq-on]}")")" = yes ] ||
    probe tool-press RelliskEqualizer "${id[eq-on]}" >/dev/null
  probe tool-press RelliskEqualizer "${id[eq-flat]}" >/dev/null
  wait_until 5 equalizer_value_is 5 "0.0" || { echo "Flat did not bring 1k to 0.0"; return; }
  probe status 0 "Ready" 60000 >/dev/null
  sleep 1
  flat=$(hold_middle_c 1.5)
  sleep 2  # the note's release and the room die away
  probe tool-slide RelliskEqualizer $((id[eq-slider] + 5)) 0 >/dev/null
  wait_until 5 equalizer_value_is 5 "12.0" || { echo "the 1k slider at its top does not show 12.0"; return; }
  boosted=$(hold_middle_c 1.5)
  sleep 1
  tool_screenshot RelliskEqualizer wine-equalizer >/dev/null
  result=$("$oracle" boost "$work/sink.f32" "$flat" "$boosted" "$fundamental" \
    "$(awk "BEGIN { print 4 * $fundamental }")") || { echo "$result"; return; }
  low=$(sed -n 1p <<<"$result" | awk '{ printf "%.1f", $3 }')
  high=$(sed -n 2p <<<"$result" | awk '{ printf "%.1f", $3 }')
  awk "BEGIN { exit !($high >= 8 && $high <= 12 && $low >= -1 && $low <= 1) }" ||
    { echo "at +12 dB on 1k the 4th harmonic is $high dB and the fundamental $low dB against flat"; return; }
  echo "ok 4th harmonic $(sed -n 2p <<<"$result" | cut -d' ' -f2,3 | sed 's/ / Hz /') dB, fundamental $(sed -n 1p <<<"$result" | cut -d' ' -f2,3 | sed 's/ / Hz /') dB; $artifacts/wine-equalizer.png"
}

equalizer_saved_check() {
  local gains
  gains=$(field gains "$("$oracle" settings "$(tool_appdata)")")
  [ "$gains" = "0 0 0 0 0 12 0 0 0 0" ] || { echo "the settings file holds the gains ${gains:-none}"; return; }
  echo "ok $gains"
}

equalizer_checks() {
  local result chosen solo row mutes=() toggled=() cells=()
  chosen=$(selected_row "$(list_rows "${id[register-list]}")")
  solo=$("$oracle" solo "$preset" 60)
  mapfile -t mutes < <(sed -n 's/^mute //p' <<<"$solo")
  for row in "${mutes[@]}"; do
    cells+=("$(equalizer_keyboard_cell "$row")")
    equalizer_toggle_keyboard "$row" && toggled+=("$row")
  done
  if [ "${#toggled[@]}" -ne "${#mutes[@]}" ]; then
    fail equalizer-heard "the register rows ${mutes[*]} did not all leave keyboard 1"
  else
    run_check equalizer-heard equalizer_heard_check "$(field solo "$solo" | cut -d' ' -f2)"
  fi
  run_check equalizer-saved equalizer_saved_check
  # Flat again, for what is heard after and for the next run in this prefix; the registers back on
  # their keyboard by Undo, and the register chosen before.
  probe tool-press RelliskEqualizer "${id[eq-flat]}" >/dev/null
  wait_until 5 equalizer_value_is 5 "0.0"
  probe dialog-close RelliskEqualizer >/dev/null
  for row in "${toggled[@]}"; do probe command "${id[cmd-undo]}" >/dev/null; done
  for row in "${!toggled[@]}"; do wait_until 10 eval '! equalizer_keyboard_cell_is_not "${toggled[$row]}" "${cells[$row]}"'; done
  [ -n "$chosen" ] && probe select "${id[register-list]}" "$chosen" >/dev/null
  probe status 0 "Ready: $renderable strings" 60000 >/dev/null
}
