# The tool windows as a user meets them from the Window menu: each opens with its title and client
# size (at the checks' 96 dpi), closes by its close box, opens again as the same window showing the
# same content, and Tab moves through its controls in their order and round again. One row a window:
# its menu command's id name, its class, title and client size, separated by "|".
tool_windows=(
  "cmd-equalizer|RelliskEqualizer|Equalizer|380|260"
  "cmd-midi-routing|RelliskRouting|MIDI Routing|840|320"
  "cmd-key-changes|RelliskKeys|Key Changes|420|320"
  "cmd-soundboards|RelliskSoundboards|Soundboards|720|440"
)

# The check of a row is named for its class: RelliskEqualizer's is tool-equalizer.
tool_check_name() { local cls=${1#Rellisk}; echo "tool-${cls,,}"; }
for tool_row in "${tool_windows[@]}"; do
  IFS='|' read -r _ tool_class _ <<<"$tool_row"
  checks+=("$(tool_check_name "$tool_class")")
done
parts+=(tool_windows_checks)

# For the windows' own checks too: the folder the program keeps its settings in, and a picture of a
# tool window.
tool_appdata() { echo "${WINEPREFIX:-$windows_build/wine/prefix}/drive_c/users/$(id -un)/AppData/Roaming"; }

# The settings file the program starts with, written now, before it starts and reads it: the
# equalizer flat and on, whatever an earlier run in this prefix left, and a MIDI input remembered
# with master keyboard 2, the MIDI Routing window's one row where Wine lists no inputs.
tool_remembered_input="Rellisk Check Keys"
mkdir -p "$(tool_appdata)"
"$oracle" stage-settings "$(tool_appdata)" "$tool_remembered_input" 2 ||
  echo "the settings file for the tool windows' checks could not be written under $(tool_appdata)"
tool_screenshot() {  # tool_screenshot CLASS NAME: the window's rectangle of the screen
  local l t r b
  read -r l t r b <<<"$(field rect "$(probe tool "$1" 5000)")"
  [ -n "${b:-}" ] || return 1
  import -window root -crop "$((r - l))x$((b - t))+$l+$t" +repage "$artifacts/$2.png" 2>/dev/null &&
    echo "$artifacts/$2.png"
}

tool_focus_is() {  # tool_focus_is CLASS ID: the control ID of the window has the keyboard focus
  local out
  out=$(probe tool-focus "$1")
  [ "$(field inside "$out")" = yes ] && [ "$(field id "$out")" = "$2" ]
}
# Opened, the window gives the focus back to the control that last had it (its first stop the first
# time); Tab then moves through every stop from there and back round to it.
tool_tab_walk() {  # tool_tab_walk CLASS
  local stops i start=-1 focus next out
  mapfile -t stops < <(probe tool-stops "$1" | sed -n 's/^stop //p')
  [ "${#stops[@]}" -gt 0 ] || { echo "nothing in it takes the focus"; return 1; }
  wait_until 5 eval '[ "$(field inside "$(probe tool-focus "$1")")" = yes ]'
  out=$(probe tool-focus "$1")
  focus=$(field id "$out")
  for i in "${!stops[@]}"; do [ "${stops[$i]}" = "$focus" ] && start=$i; done
  [ "$(field inside "$out")" = yes ] && [ "$start" -ge 0 ] ||
    { echo "opened, it left the focus on $(paste -sd ' ' <<<"$out"), none of its controls"; return 1; }
  for i in $(seq 1 "${#stops[@]}"); do
    next=${stops[$(((start + i) % ${#stops[@]}))]}
    probe key 9 >/dev/null || { echo "no window has the focus for Tab"; return 1; }
    wait_until 5 tool_focus_is "$1" "$next" ||
      { echo "Tab $i put the focus on $(probe tool-focus "$1" | paste -sd ' '), not control $next"; return 1; }
  done
  echo "${#stops[@]}"
}

tool_window_check() {  # tool_window_check COMMAND CLASS TITLE WIDTH HEIGHT
  local out before after handle stops
  probe command "${id[$1]}" >/dev/null
  out=$(probe tool "$2" 10000) || { echo "no window of class $2 came"; return; }
  [ "$(field title "$out")" = "$3" ] || { echo "its title is \"$(field title "$out")\""; return; }
  [ "$(field client "$out")" = "$4 $5" ] || { echo "its client area is $(field client "$out"), not $4 $5"; return; }
  handle=$(field handle "$out")
  before=$(probe tool-contents "$2")
  probe dialog-close "$2" >/dev/null || { echo "the close box did not hide it"; return; }
  probe command "${id[$1]}" >/dev/null
  out=$(probe tool "$2" 10000) || { echo "it did not open again"; return; }
  [ "$(field handle "$out")" = "$handle" ] || { echo "it opened again as another window"; return; }
  after=$(probe tool-contents "$2")
  [ -n "$before" ] && [ "$before" = "$after" ] ||
    { echo "it opened again showing otherwise: $(diff <(echo "$before") <(echo "$after") | grep '^[<>]' | head -n 4 | paste -sd ' ')"; return; }
  stops=$(tool_tab_walk "$2") || { echo "$stops"; return; }
  probe dialog-close "$2" >/dev/null
  echo "ok $3, $4 × $5, the same content again, Tab round $stops stop$([ "$stops" = 1 ] || echo s)"
}

tool_windows_checks() {
  local row command cls title width height result
  for row in "${tool_windows[@]}"; do
    IFS='|' read -r command cls title width height <<<"$row"
    result=$(tool_window_check "$command" "$cls" "$title" "$width" "$height")
    if [ "${result%% *}" = ok ]; then pass "$(tool_check_name "$cls")" "${result#ok }"
    else fail "$(tool_check_name "$cls")" "$result"; fi
  done
}
