# The MIDI Routing window. Wine lists no MIDI inputs here, so the window's one row is the input the
# settings file remembers (written before the program starts, tests/wine/checks/tool_windows.sh). The
# checks: the columns and the help text; the remembered input's row with its texts, in grey; and a
# click on its Master cell opening the menu of keyboards, whose choice the row and the saved settings
# show.
checks+=(routing-window routing-remembered routing-menu)
parts+=(routing_checks)

routing_help="Click a cell to choose a keyboard. Channels play their input's master keyboard, 1 unless set, except channel 10, General MIDI percussion, which plays none unless set; a dot marks a channel following its master. An input is marked as sending release velocity once its note-offs show several."
# WIDTH ALIGNMENT TEXT per column, as the list view reports them.
routing_columns() {
  printf '%s\n' "180 left Input" "56 center Release" "56 center Master"
  local channel
  for channel in $(seq 16); do echo "30 center $channel"; done
}
# The row of an input never given its channels: each follows the master ("M·"), channel 10 plays none.
routing_row() {  # routing_row MASTER: the row's texts after its name, tab-separated
  local texts=("–" "$1") channel
  for channel in $(seq 16); do
    if [ "$channel" = 10 ]; then texts+=("–"); else texts+=("$1·"); fi
  done
  (IFS=$'\t'; echo "${texts[*]}")
}
routing_rows() { probe tool-list RelliskRouting "${id[routing-list]}" | sed -n 's/^row //p'; }

routing_window_check() {
  probe command "${id[cmd-midi-routing]}" >/dev/null
  probe tool RelliskRouting 10000 >/dev/null || { echo "the MIDI Routing window did not open"; return; }
  local columns help
  columns=$(probe tool-columns RelliskRouting "${id[routing-list]}" | sed -n 's/^column //p')
  [ "$columns" = "$(routing_columns)" ] ||
    { echo "the columns are $(paste -sd ',' <<<"$columns")"; return; }
  help=$(field text "$(probe tool-state RelliskRouting "${id[routing-help]}")")
  [ "$help" = "$routing_help" ] || { echo "the help text reads \"$help\""; return; }
  echo "ok 19 columns, Input 180 px, the help text below"
}

# The darkest pixel of the input's name, 0 black to 1 white: grey text is neither.
routing_name_ink() {
  local l t r b
  read -r l t r b <<<"$(field rect "$(probe tool-cell-rect RelliskRouting "${id[routing-list]}" 0 0)")"
  [ -n "${b:-}" ] || return 1
  import -window root -crop "$((r - l))x$((b - t))+$l+$t" +repage "$work/routing-name.png" 2>/dev/null &&
    convert "$work/routing-name.png" -colorspace Gray -format '%[fx:minima]' info: 2>/dev/null
}

routing_remembered_check() {
  local rows ink
  rows=$(routing_rows)
  [ "$rows" = "0"$'\t'"$tool_remembered_input"$'\t'"$(routing_row 2)" ] ||
    { echo "the rows are \"$(tr '\t' ' ' <<<"$rows")\", not the remembered input's with master 2"; return; }
  ink=$(routing_name_ink) || { echo "the row's name cell could not be seen"; return; }
  awk "BEGIN { exit !($ink >= 0.3 && $ink <= 0.8) }" ||
    { echo "the unplugged input's name is drawn at grey level $ink, not in grey text"; return; }
  echo "ok \"$tool_remembered_input\" unplugged, master 2, channel 10 none, drawn at grey level $ink"
}

routing_master_is() { [ "$(routing_rows)" = "0 *"$'\t'"$tool_remembered_input"$'\t'"$(routing_row "$1")" ]; }
routing_saved_master() { "$oracle" settings "$(tool_appdata)" | awk -v n="$tool_remembered_input" '$1 == "routing" && substr($0, length($1 $2) + 3) == n { print $2 }'; }
routing_menu_check() {
  local l t r b menu
  read -r l t r b <<<"$(field rect "$(probe tool-cell-rect RelliskRouting "${id[routing-list]}" 0 2)")"
  [ -n "${b:-}" ] || { echo "the row has no Master cell"; return; }
  xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2)) click 1
  menu=$(field rect "$(probe popup 5000)") || { echo "a click on the Master cell opened no menu"; return; }
  tool_screenshot RelliskRouting wine-routing-menu >/dev/null
  # "None", then Keyboards 1 to 3: the last of four like items.
  read -r l t r b <<<"$menu"
  xdotool mousemove $(((l + r) / 2)) $((t + (b - t) * 7 / 8)) click 1
  wait_until 5 routing_master_is 3 || { echo "after Keyboard 3 the rows are \"$(routing_rows | tr '\t' ' ')\""; return; }
  wait_until 5 eval '[ "$(routing_saved_master)" = 3 ]' ||
    { echo "the settings file holds master $(routing_saved_master) for the input, not 3"; return; }
  echo "ok Keyboard 3 chosen: the row shows 3 and 3· on its channels, and the settings file holds it"
}

routing_checks() {
  local result
  run_check routing-window routing_window_check
  run_check routing-remembered routing_remembered_check
  tool_screenshot RelliskRouting wine-routing >/dev/null
  result=$(routing_menu_check)
  if [ "${result%% *}" = ok ]; then pass routing-menu "${result#ok }; $artifacts/wine-routing-menu.png"
  else fail routing-menu "$result"; fi
  probe dialog-close RelliskRouting >/dev/null
}
