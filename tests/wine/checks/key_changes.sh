# The Key Changes window as a user meets it (sourced by tests/wine/run): opened from the Window menu
# over the Italian preset, three flats chosen, and key 68 then sounds its Ab4 rather than its G#4 (the
# string list greys the other, and the note recorded from the sink has the Ab4's pitch); Undo takes
# the strings back. C major is chosen again and the document open before is opened again afterwards.
# A screenshot of the window goes to build/artifacts/.
# shellcheck disable=SC2154  # the run's own variables
checks+=(key-changes-window key-change-strings key-change-pitch key-change-undo)
parts+=(key_changes_checks)

keys_italian=""  # the preset's path
keys_point=""    # key 68 on the keyboard strip, on the screen

keys_tool() { probe tool RelliskKeys "${1:-0}"; }
keys_state() { probe tool-state RelliskKeys "${id[$1]}"; }

# The strings of register 0 on key 68 with a key signature: "ROW NAME HZ sounding|silent" each.
keys_spellings() { "$oracle" spellings "$keys_italian" 0 68 "$1" | sed -n 's/^string //p'; }

# Whether the string list draws row ROW in the window's text colour (a sounding string) or grey: its
# darkest pixel, from 0 (black) to 1.
keys_row_darkness() {
  local l t r b
  read -r l t r b <<<"$(field rect "$(probe item-rect "${id[string-list]}" "$1")")"
  [ -n "${b:-}" ] || return 1
  import -window root -crop "$((r - l))x$((b - t))+$l+$t" +repage "$work/row.png" 2>/dev/null &&
    convert "$work/row.png" -colorspace Gray -format '%[fx:minima]' info: 2>/dev/null
}
keys_row_sounds() { awk "BEGIN { exit !($(keys_row_darkness "$1" || echo 1) < 0.3) }"; }
keys_row_grey() { awk "BEGIN { exit !($(keys_row_darkness "$1" || echo 0) >= 0.3) }"; }

# The list shows the spellings of SHARPS: the sounding string in black, the other grey. Another row
# is selected first, so that neither is highlighted, and both are scrolled into view.
keys_list_shows() {  # keys_list_shows SHARPS
  local row name state described=""
  while read -r row name _ state; do
    if [ "$state" = sounding ]; then keys_row_sounds "$row" || return 1; else keys_row_grey "$row" || return 1; fi
    described+="${described:+, }$name $state"
  done < <(keys_spellings "$1")
  echo "$described"
}
keys_show_rows() {
  local last
  last=$(keys_spellings 0 | tail -n 1 | cut -d' ' -f1)
  probe select "${id[register-list]}" 0 >/dev/null
  probe select "${id[string-list]}" $((last + 1)) >/dev/null
  wait_until 10 string_selected $((last + 1))
}

# Key 68 held and recorded: the strongest partial within half a semitone of the expected string,
# which the other spelling (41 cents away) lies within too.
keys_pitch() {  # keys_pitch HZ: "ok HZ CENTS" when it is within 5 cents
  local from analysis peak
  sleep 1  # the render the change asked for has begun
  probe status 0 "Ready" 60000 >/dev/null
  # shellcheck disable=SC2034  # hold_middle_c's point, for this key
  from=$(kx=$(cut -d' ' -f1 <<<"$keys_point") ky=$(cut -d' ' -f2 <<<"$keys_point") ox=0 oy=0 hold_middle_c 2)
  analysis=$("$oracle" pitch "$work/sink.f32" "$from" "$1")
  peak=$(sed -n 's/^peak //p' <<<"$analysis")
  [ -n "$peak" ] || { echo "nothing was heard after the press at $keys_point, frame $from ($analysis)"; return; }
  if awk -v p="$peak" 'BEGIN { split(p, v, " "); exit !(v[3] != "unclear" && v[2] <= 5 && v[2] >= -5) }'; then
    echo "ok $(awk -v p="$peak" 'BEGIN { split(p, v, " "); printf "%.2f Hz (%+.2f cents)", v[1], v[2] }')"
  else
    echo "the strongest partial near $1 Hz is $peak"
  fi
}

keys_window_check() {
  local out keys
  probe command "${id[cmd-key-changes]}" >/dev/null
  out=$(keys_tool 10000) || { echo "the Key Changes window did not open"; return; }
  [ "$(field title "$out")" = "Key Changes" ] || { echo "its title is \"$(field title "$out")\""; return; }
  keys=$(keys_state keys-signature)
  [ "$(grep -c '^item ' <<<"$keys")" = 15 ] || { echo "the key list holds $(grep -c '^item ' <<<"$keys") entries, not 15"; return; }
  [ "$(field selected "$keys")" = 7 ] && [ "$(field text "$keys")" = "C major" ] ||
    { echo "the key list shows \"$(field text "$keys")\" (entry $(field selected "$keys")), not C major"; return; }
  [ "$(field checked "$(keys_state keys-major)")" = yes ] || { echo "Major is not checked"; return; }
  echo "ok $(grep -c '^item ' <<<"$keys") keys from \"$(sed -n 's/^item //p' <<<"$keys" | head -n 1)\", $(field text "$(keys_state keys-strings)")"
}

keys_strings_check() {
  local history
  probe dialog-pick RelliskKeys "${id[keys-signature]}" 10 >/dev/null  # 7 - (-3)
  wait_until 10 eval '[ "$(field text "$(keys_state keys-signature)")" = "E♭ major, 3♭" ]' ||
    { echo "three flats chosen, the key list shows \"$(field text "$(keys_state keys-signature)")\""; return; }
  history=$(probe tool-list RelliskKeys "${id[keys-history]}" | sed -n 's/^row 0\t//p')
  [ "$(cut -f2- <<<"$history")" = "E♭ major, 3♭	Set here" ] || { echo "the history's newest row is \"$history\""; return; }
  keys_show_rows || { echo "the string list did not take a selection"; return; }
  wait_until 20 keys_list_shows -3 >/dev/null || { echo "the string list does not show the spellings of three flats"; return; }
  echo "ok $(keys_list_shows -3), \"$(field text "$(keys_state keys-strings)")\""
}

keys_undo_check() {
  probe command "${id[cmd-undo]}" >/dev/null
  keys_show_rows || { echo "the string list did not take a selection"; return; }
  wait_until 20 keys_list_shows 0 >/dev/null || { echo "after Undo the string list does not show G#4 sounding again"; return; }
  local heard
  heard=$(keys_pitch "$(keys_spellings 0 | awk '$4 == "sounding" { print $3 }')")
  [ "${heard%% *}" = ok ] || { echo "after Undo $heard"; return; }
  echo "ok $(keys_list_shows 0), key 68 heard at ${heard#ok }"
}

key_changes_checks() {
  local n point name kx68 ky68
  for n in "${!presets[@]}"; do [ "$(basename "${presets[$n]}")" = "Italian Single.voicing" ] && break; done
  keys_italian=${presets[$n]}
  if ! new_document "$n" >/dev/null || ! wait_until 20 eval '[ "$(register_names | head -n 1)" = "$("$oracle" registers "$keys_italian" | sed -n "1s/^register //p")" ]'; then
    for name in key-changes-window key-change-strings key-change-pitch key-change-undo; do
      fail "$name" "the Italian preset did not open"
    done
    return
  fi
  probe status 0 "Ready" 120000 >/dev/null
  # The keyboard strip as it is now (the window may have been resized since the run measured it).
  local piano width height left top strip_dpi
  piano=$(probe piano)
  read -r width height <<<"$(field size "$piano")"
  read -r left top <<<"$(field origin "$piano")"
  strip_dpi=$(field dpi "$piano")
  point=$("$oracle" click "$keys_italian" "${width:-0}" "${height:-0}" "$(awk "BEGIN { print ${strip_dpi:-96} / 96 }")" 68 2>&1)
  read -r kx68 ky68 <<<"$(field point "$point")"
  keys_point="$((left + ${kx68:-0})) $((top + ${ky68:-0}))"
  run_check key-changes-window keys_window_check
  run_check key-change-strings keys_strings_check
  local ab4 heard
  ab4=$(keys_spellings -3 | awk '$4 == "sounding" { print $3 }')
  heard=$(keys_pitch "$ab4")
  if [ "${heard%% *}" = ok ]; then
    pass key-change-pitch "key 68 heard at ${heard#ok }, its Ab4 $ab4 Hz, not its G#4 $(keys_spellings 0 | awk '$4 == "sounding" { print $3 }') Hz"
  else
    fail key-change-pitch "with three flats, $heard"
  fi
  run_check key-change-undo keys_undo_check
  local l t r b
  read -r l t r b <<<"$(field rect "$(keys_tool 5000)")"
  [ -n "${b:-}" ] && import -window root -crop "$((r - l))x$((b - t))+$l+$t" +repage "$artifacts/wine-key-changes.png" 2>/dev/null &&
    echo "screenshot: $artifacts/wine-key-changes.png"
  # C major again, and the document the checks after these expect.
  probe dialog-pick RelliskKeys "${id[keys-signature]}" 7 >/dev/null
  probe dialog-close RelliskKeys >/dev/null
  reopen_saved
  probe status 0 "Ready" 120000 >/dev/null
}
