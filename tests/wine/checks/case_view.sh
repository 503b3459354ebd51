# The case view, the main window's middle pane, as a user meets it (sourced by tests/wine/run): the
# first preset's plan drawn, a string clicked there, in Edit Curves an end of a bridge dragged along
# the strings, Undo, Fit Strings on the dragged register and a picture dropped on the pane; and a
# PNG of each preset's plan from rellisk-plan. The first preset is opened for these checks and the
# document open before them is opened again afterwards. Screenshots go to build/artifacts/.
# shellcheck disable=SC2154,SC2046  # the run's own variables; sizes and points split into their numbers
checks+=(case-drawn case-click-string case-drag case-undo case-fit-strings case-drop-image case-plans)
parts+=(case_view_checks)

case_pane=""  # the pane's client area: "WIDTH HEIGHT LEFT TOP", the corner on the screen
case_scale=1
case_reg=0
case_doc=""

case_measure() {
  local l t r b
  read -r l t r b <<<"$(field rect "$(probe client-rect RelliskSoundboard)")"
  [ -n "${b:-}" ] && [ $((r - l)) -gt 50 ] && [ $((b - t)) -gt 50 ] || return 1
  case_pane="$((r - l)) $((b - t)) $l $t"
}
case_shot() {  # case_shot FILE: the pane's client area once it has painted itself again
  local w h l t
  read -r w h l t <<<"$case_pane"
  probe repaint RelliskSoundboard >/dev/null
  sleep 0.5
  import -window root -crop "${w}x${h}+$l+$t" +repage "$1" 2>/dev/null
}
case_size() { cut -d' ' -f1-2 <<<"$case_pane"; }
case_press() {  # case_press X Y [X2 Y2]: a click at a client point of the pane, or a drag to the second
  local w h l t
  read -r w h l t <<<"$case_pane"
  if [ $# -eq 2 ]; then
    xdotool mousemove $((l + $1)) $((t + $2)) click 1
  else
    # A first step of a pixel, then the rest: the pane sees the drag begin where the press was.
    xdotool mousemove $((l + $1)) $((t + $2)) mousedown 1 sleep 0.2 mousemove $((l + $1 + 1)) $((t + $2)) sleep 0.1 \
      mousemove $((l + $3)) $((t + $4)) sleep 0.2 mouseup 1
  fi
}
case_title() { wait_until 10 title_is "$1"; }
case_save() {  # Save, once the edit has marked the title
  case_title "*case — Rellisk" || return 1
  probe command "${id[cmd-save]}" >/dev/null
  case_title "case — Rellisk"
}
case_edit_mode() { probe check "Edit Curves" "$1" 5000 >/dev/null; }

# Opens the first preset without saving what was open.
case_open_preset() {
  local title
  title=$(field title "$(probe window 5000)")
  probe command "${id[cmd-open-preset]}" >/dev/null
  if [ "${title:0:1}" = "*" ]; then
    probe message-box "Save the changes to" "&No" 10000 >/dev/null || return 1
  fi
  case_title "*Untitled — Rellisk"
}

# The soundboard's fill inside its outline on the screen, and every colour the strings are drawn in.
# Beyond 3 px outside the outline the fill may cover a thousandth of its area: a picture 8 px off
# already puts three times that there.
case_drawn_check() {
  local shot=$artifacts/wine-case-view.png out inside area outside strings thin
  case_shot "$shot" || { echo "no picture of the case view"; return; }
  convert "$shot" -depth 8 "rgb:$work/case.rgb" 2>/dev/null
  out=$("$oracle" case-pixels "$preset" "$case_reg" $(case_size) "$case_scale" "$work/case.rgb" 2>&1) || { echo "$out"; return; }
  read -r inside area outside <<<"$(field soundboard "$out")"
  strings=$(sed -n 's/^string //p' <<<"$out")
  thin=$(awk '$2 < 200 { printf "%s%s has %d px", sep, $1, $2; sep = ", " }' <<<"$strings")
  if ! awk "BEGIN { exit !($inside >= 0.35 * $area && $outside <= 0.001 * $area) }"; then
    echo "the soundboard's fill covers $inside of the $area px inside its outline and $outside px outside; $shot"
  elif [ -z "$strings" ] || [ -n "$thin" ]; then
    echo "the strings' colours are missing: ${thin:-none expected}; $shot"
  else
    echo "ok soundboard fill on $inside of $area px of its outline, $outside outside; strings $(awk '{ printf "%s%s %d px", sep, $1, $2; sep = ", " }' <<<"$strings"); $shot"
  fi
}

# A click on a string in the pane selects it in the string list and shows it in the inspector.
case_click_check() {
  local rows row point name fields
  rows=$(list_rows "${id[string-list]}" | wc -l)
  row=$((rows / 2))
  [ "$(selected_row "$(list_rows "${id[string-list]}")")" = "$row" ] && row=$((row + 1))
  point=$("$oracle" case-string "$preset" "$case_reg" "$row" $(case_size) "$case_scale" 2>&1) || { echo "$point"; return; }
  name=$(field name "$point")
  fields=$("$oracle" inspector "$preset" "$case_reg" "$row")
  case_press $(field point "$point")
  wait_until 10 string_selected "$row" ||
    { echo "the click at $(field point "$point") selected row $(selected_row "$(list_rows "${id[string-list]}")"), not $row ($name)"; return; }
  wait_until 10 text_is "$(edit_id "$(awk '$2 == "Name" { print $3 }' <<<"$fields")")" "$name" ||
    { echo "the inspector does not show $name"; return; }
  echo "ok row $row, $name, at $(field point "$point")"
}

# Edit Curves, an end of the bridge dragged 30 mm along the strings: the saved document holds the
# point where the grid snaps it and nothing else changed; the register's strings follow.
case_drag_check() {
  local drag out placed x y follow strings most
  probe click "Edit Curves" >/dev/null
  case_edit_mode yes || { echo "Edit Curves did not switch editing on"; return; }
  drag=$("$oracle" case-drag "$preset" "$case_reg" $(case_size) "$case_scale" 30 2>&1) || { echo "$drag"; return; }
  case_press $(field press "$drag") $(field release "$drag")
  case_title "*Untitled — Rellisk" || { echo "the drag from $(field press "$drag") to $(field release "$drag") changed nothing"; return; }
  case_shot "$artifacts/wine-case-dragged.png"
  probe command "${id[cmd-save-as]}" >/dev/null
  probe file-dialog "$(winpath "$case_doc")" 20000 >/dev/null && case_title "case — Rellisk" || { echo "Save As did not save"; return; }
  out=$("$oracle" case-dragged "$preset" "$case_doc" "$case_reg" $(field index "$drag") $(field to "$drag") 2>&1)
  read -r placed x y <<<"$(field point "$out")"
  read -r follow strings most <<<"$(field follow "$out")"
  [ "$placed" = yes ] || { echo "bridge point $(field index "$drag") lies at $x $y, not $(field to "$drag") mm"; return; }
  [ "$(field rest-equal "$out")" = yes ] || { echo "the saved document changed beyond the bridge"; return; }
  [ "${follow:-0}" -gt 0 ] || { echo "none of the register's strings follow the bridge"; return; }
  echo "ok point $(field index "$drag") from $(field from "$drag" | awk '{ printf "%.1f %.1f", $1, $2 }') to $(field to "$drag") mm (grid $(field step "$drag") mm), $follow of $strings strings follow by up to $most mm; $artifacts/wine-case-dragged.png"
}

case_undo_check() {
  probe command "${id[cmd-undo]}" >/dev/null
  case_save || { echo "Undo and Save did not save"; return; }
  [ "$(field equal "$("$oracle" equal "$preset" "$case_doc" 2>&1)")" = yes ] || { echo "after Undo the saved document is not the preset"; return; }
  echo "ok the saved document is the preset again"
}

# Redo brings the drag back; Fit Strings then refits the register's strings to its curves.
case_fit_check() {
  local gauges out refitted strings
  probe command "${id[cmd-redo]}" >/dev/null
  case_title "*case — Rellisk" || { echo "Redo did not bring the drag back"; return; }
  probe command "${id[cmd-save]}" >/dev/null
  case_title "case — Rellisk" || { echo "Save did not save"; return; }
  gauges=$(field checked "$(probe check "Adjust gauges")")
  probe click "Fit Strings" >/dev/null || { echo "no Fit Strings button"; return; }
  case_save || { echo "Fit Strings changed nothing"; return; }
  case_shot "$artifacts/wine-case-fitted.png"
  out=$("$oracle" case-fitted "$preset" "$case_doc" "$case_reg" "$gauges" 2>&1)
  read -r refitted strings <<<"$(field refitted "$out")"
  [ "$(field equal "$out")" = yes ] || { echo "the saved strings are not the register's strings fitted to the dragged bridge ($out)"; return; }
  echo "ok $refitted of $strings strings got new lengths, gauges adjusted: $gauges; $artifacts/wine-case-fitted.png"
}

# A picture dropped on the pane outside Edit Curves: editing comes on, the picture is drawn, and the
# saved document names it.
case_drop_check() {
  local picture=$work/reference.png shot=$artifacts/wine-case-image.png w h share
  probe click "Edit Curves" >/dev/null
  case_edit_mode no || { echo "Edit Curves did not switch editing off"; return; }
  convert -size 300x200 xc:'#2F6FBF' "$picture"
  read -r w h <<<"$(case_size)"
  probe drop RelliskSoundboard $((w / 10)) $((h / 5)) "$(winpath "$picture")" >/dev/null || { echo "the drop was not delivered"; return; }
  case_edit_mode yes || { echo "the drop did not switch editing on"; return; }
  case_shot "$shot"
  share=$(convert "$shot" -fuzz 2% -fill white -opaque '#2F6FBF' -fill black +opaque white -format '%[fx:mean]' info: 2>/dev/null)
  awk "BEGIN { exit !(${share:-0} >= 0.1) }" || { echo "the picture covers ${share:-no} share of the pane; $shot"; return; }
  case_save || { echo "the drop did not change the document"; return; }
  grep -q '"windowsPath" *: *".*reference\.png"' "$case_doc" || { echo "the saved document does not name the picture"; return; }
  echo "ok $(awk "BEGIN { printf \"%.0f%%\", $share * 100 }") of the pane; $shot"
}

# Each preset's plan as SVG at 1:1, made into a PNG 2000 px wide.
case_plans_check() {
  local p name png made=()
  command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing (Debian's librsvg2-bin)"; return; }
  for p in "$bin"/presets/*.voicing; do
    name=$(basename "$p" .voicing)
    png=$artifacts/plan-${name// /-}.png
    "$native_build/bin/rellisk-plan" "$p" -o "$work/plan.svg" >/dev/null 2>&1 || { echo "rellisk-plan failed on $name"; return; }
    rsvg-convert -w 2000 -o "$png" "$work/plan.svg" 2>/dev/null || { echo "rsvg-convert cannot read the plan of $name"; return; }
    awk "BEGIN { exit !($(convert "$png" -format '%[fx:mean]' info: 2>/dev/null || echo 1) < 0.99) }" || { echo "the plan of $name is blank"; return; }
    made+=("$png ($(identify -format '%wx%h' "$png"))")
  done
  echo "ok ${made[*]}"
}

case_view_checks() {
  local name
  case_doc=$work/case.voicing
  case_scale=$(awk "BEGIN { print ${dpi:-96} / 96 }")
  if ! case_open_preset || ! case_measure; then
    for name in case-drawn case-click-string case-drag case-undo case-fit-strings case-drop-image; do
      fail "$name" "the first preset did not open in a case view ($(field title "$(probe window 5000)"))"
    done
  else
    case_reg=$(selected_row "$(list_rows "${id[register-list]}")")
    case_reg=${case_reg:-0}
    run_check case-drawn case_drawn_check
    run_check case-click-string case_click_check
    run_check case-drag case_drag_check
    run_check case-undo case_undo_check
    run_check case-fit-strings case_fit_check
    run_check case-drop-image case_drop_check
  fi
  run_check case-plans case_plans_check
  reopen_saved
}
