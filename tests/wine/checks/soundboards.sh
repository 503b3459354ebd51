# The Soundboards window as a user meets it (sourced by tests/wine/run): opened from the Window menu,
# a soundboard file made here imported through Import… and another dropped on the window, each listed
# with the imported soundboards and shown with its identifier, levels and resonances; a built-in
# soundboard duplicated into an imported copy, the copy renamed through the name box (taken as the
# window closes) and deleted after its question, Cancel first. What was imported is deleted again.
# Then the inspector's button beside the soundboard opens the window on the document's soundboard,
# where the Window menu keeps the last selection.
# Wine's list views have no group view, so there "imported" is read from the list's order (the
# built-in soundboards first) and from Delete being offered. A screenshot goes to build/artifacts/.
# shellcheck disable=SC2154  # the run's own variables
checks+=(soundboards-import soundboards-drop soundboards-duplicate soundboards-rename soundboards-delete
  soundboards-inspector)
parts+=(soundboards_checks)

boards_builtin=0  # how many soundboards are built in

boards_list() { probe tool-list RelliskSoundboards "${id[boards-list]}" | sed -n 's/^row //p'; }
boards_state() { probe tool-state RelliskSoundboards "${id[$1]}"; }
boards_selected_name() { awk -F'\t' '$1 ~ / \*$/ { print $2; exit }' <<<"$(boards_list)"; }
boards_selected_row() { selected_row "$(boards_list)"; }
boards_count() { boards_list | wc -l; }
boards_selected_is() { [ "$(boards_selected_name)" = "$1" ]; }

# The selected soundboard is one of the imported: in the "Imported" group where the list has groups,
# else after the built-in ones; and Delete and the name box are offered for it.
boards_imported() {
  local row groups
  row=$(boards_selected_row)
  groups=$(probe tool-groups RelliskSoundboards "${id[boards-list]}")
  if [ "$(field groups "$groups")" != 0 ]; then
    [ "$(sed -n "s/^item $row //p" <<<"$groups")" = Imported ] || { echo "it is in group \"$(sed -n "s/^item $row //p" <<<"$groups")\""; return 1; }
  else
    [ "${row:-0}" -ge "$boards_builtin" ] || { echo "it is row $row, among the $boards_builtin built in"; return 1; }
  fi
  [ "$(field enabled "$(boards_state boards-delete)")" = yes ] && [ "$(field enabled "$(boards_state boards-name)")" = yes ] ||
    { echo "Delete or the name box is not offered for it"; return 1; }
}
boards_where() { [ "$(field groups "$(probe tool-groups RelliskSoundboards "${id[boards-list]}")")" = 0 ] && echo "after the built-in ones" || echo "under Imported"; }

# The selected soundboard's identifier, levels and resonances as FILE holds them ("levels N" and
# "resonances N" from the oracle).
boards_shows() {  # boards_shows ID FACTS
  local identifier levels resonances
  identifier=$(field text "$(boards_state boards-identifier)")
  levels=$(probe tool-list RelliskSoundboards "${id[boards-levels]}" | grep -c '^row ')
  resonances=$(probe tool-list RelliskSoundboards "${id[boards-resonances]}" | grep -c '^row ')
  [ "$identifier" = "Identifier: $1" ] && [ "$levels" = "$(field levels "$2")" ] && [ "$resonances" = "$(field resonances "$2")" ] ||
    { echo "it shows \"$identifier\", $levels levels and $resonances resonances"; return 1; }
}

boards_import_check() {
  local file="$work/Wine Check Board.soundboard" facts why
  facts=$("$oracle" soundboard "$file" wine.check.board "Wine Check Board") || { echo "the oracle wrote no soundboard"; return; }
  probe tool-press RelliskSoundboards "${id[boards-import]}" >/dev/null
  probe file-dialog "$(winpath "$file")" 20000 >/dev/null || { echo "no Open dialog came for Import…"; return; }
  wait_until 10 boards_selected_is "Wine Check Board" || { echo "the import is not selected: $(boards_list | paste -sd ';')"; return; }
  why=$(boards_imported) || { echo "Wine Check Board is not listed as imported: $why"; return; }
  why=$(boards_shows wine.check.board "$facts") || { echo "Wine Check Board: $why"; return; }
  echo "ok Wine Check Board listed $(boards_where), row $(boards_selected_row), $(field levels "$facts") levels, $(field resonances "$facts") resonance"
}

boards_drop_check() {
  local file=$work/dropped.SOUNDBOARD other=$work/dropped.txt facts count why
  facts=$("$oracle" soundboard "$file" wine.dropped.board "Wine Dropped Board") || { echo "the oracle wrote no soundboard"; return; }
  cp "$file" "$other"
  count=$(boards_count)
  probe tool-drop RelliskSoundboards "$(winpath "$other")" >/dev/null || { echo "the drop was not delivered"; return; }
  [ "$(boards_count)" = "$count" ] || { echo "a dropped .txt file was imported"; return; }
  probe tool-drop RelliskSoundboards "$(winpath "$file")" >/dev/null || { echo "the drop was not delivered"; return; }
  wait_until 10 boards_selected_is "Wine Dropped Board" || { echo "the dropped soundboard is not selected: $(boards_list | paste -sd ';')"; return; }
  why=$(boards_imported) || { echo "Wine Dropped Board is not listed as imported: $why"; return; }
  why=$(boards_shows wine.dropped.board "$facts") || { echo "Wine Dropped Board: $why"; return; }
  echo "ok Wine Dropped Board listed $(boards_where); the .txt dropped beside it ignored"
}

boards_copy=""  # the copy's name
boards_duplicate_check() {
  local builtin count why
  probe tool-select RelliskSoundboards "${id[boards-list]}" 0 >/dev/null
  wait_until 10 eval '[ "$(boards_selected_row)" = 0 ]' || { echo "the first soundboard could not be selected"; return; }
  builtin=$(boards_selected_name)
  [ "$(field enabled "$(boards_state boards-delete)")" = no ] || { echo "Delete is offered for the built-in $builtin"; return; }
  count=$(boards_count)
  probe tool-press RelliskSoundboards "${id[boards-duplicate]}" >/dev/null
  wait_until 10 eval '[ "$(boards_count)" = $((count + 1)) ]' || { echo "Duplicate added no soundboard"; return; }
  boards_copy=$(boards_selected_name)
  [ "${boards_copy#"$builtin Copy"}" != "$boards_copy" ] || { echo "the copy of $builtin is named \"$boards_copy\""; return; }
  why=$(boards_imported) || { echo "the copy is not listed as imported: $why"; return; }
  echo "ok \"$boards_copy\" listed $(boards_where)"
}

boards_rename_check() {
  [ -n "$boards_copy" ] || { echo "there is no copy to rename"; return; }
  probe dialog-text RelliskSoundboards "${id[boards-name]}" "  Wine Renamed Copy  " >/dev/null
  probe dialog-close RelliskSoundboards >/dev/null || { echo "the window did not close"; return; }
  probe command "${id[cmd-soundboards]}" >/dev/null
  probe tool RelliskSoundboards 10000 >/dev/null || { echo "the window did not open again"; return; }
  wait_until 10 boards_selected_is "Wine Renamed Copy" || { echo "after closing with the name typed the list shows $(boards_list | paste -sd ';')"; return; }
  boards_copy="Wine Renamed Copy"
  echo "ok \"Wine Renamed Copy\", the spaces trimmed"
}

boards_delete_check() {
  local count out first
  count=$(boards_count)
  first=$(boards_list | head -n 1 | cut -f2)
  probe tool-press RelliskSoundboards "${id[boards-delete]}" >/dev/null
  probe message-box "Delete" "Cancel" 10000 >/dev/null || { echo "Delete asked nothing"; return; }
  [ "$(boards_count)" = "$count" ] || { echo "Cancel deleted the soundboard"; return; }
  probe tool-press RelliskSoundboards "${id[boards-delete]}" >/dev/null
  out=$(probe message-box "Delete" "OK" 10000) || { echo "Delete asked nothing the second time"; return; }
  [ "$(field title "$out")" = Soundboards ] || { echo "the question is titled \"$(field title "$out")\""; return; }
  [ "$(field text "$out")" = "Delete $boards_copy?\\n\\nDocuments that use it play with the $first soundboard instead." ] ||
    { echo "the question reads \"$(field text "$out")\""; return; }
  wait_until 10 eval '[ "$(boards_count)" = $((count - 1)) ]' || { echo "OK did not delete it"; return; }
  boards_list | cut -f2 | grep -qxF "$boards_copy" && { echo "$boards_copy is still listed"; return; }
  boards_selected_is "$first" || { echo "after Delete \"$(boards_selected_name)\" is selected, not $first"; return; }
  echo "ok \"$boards_copy\" deleted after \"$(field text "$out" | cut -c1-40)…\""
}

# What the checks imported goes again, so that the next run starts from the built-in soundboards.
boards_clean_up() {
  local name row
  for name in "Wine Check Board" "Wine Dropped Board" "$boards_copy"; do
    row=$(boards_list | awk -F'\t' -v n="$name" '$2 == n { split($1, r, " "); print r[1]; exit }')
    [ -n "$row" ] || continue
    probe tool-select RelliskSoundboards "${id[boards-list]}" "$row" >/dev/null
    wait_until 5 boards_selected_is "$name" || continue
    probe tool-press RelliskSoundboards "${id[boards-delete]}" >/dev/null
    probe message-box "Delete" "OK" 10000 >/dev/null
  done
}

boards_identifier_is() { [ "$(field text "$(boards_state boards-identifier)")" = "Identifier: $1" ]; }
boards_inspector_check() {
  local document other
  document=$(sed -n 's/^  "soundboard" : "\(.*\)",$/\1/p' "$saved" | head -n 1)
  [ -n "$document" ] || { echo "the saved document names no soundboard"; return; }
  other=$(boards_list | awk -F'\t' 'NR == 2 { split($1, r, " "); print r[1] }')
  boards_identifier_is "$document" && { probe tool-select RelliskSoundboards "${id[boards-list]}" "$other" >/dev/null; }
  wait_until 10 eval '! boards_identifier_is "$document"' || { echo "another soundboard than $document could not be selected"; return; }
  other=$(field text "$(boards_state boards-identifier)")
  probe dialog-close RelliskSoundboards >/dev/null
  probe command "${id[cmd-soundboards]}" >/dev/null
  probe tool RelliskSoundboards 10000 >/dev/null || { echo "the Window menu did not open it again"; return; }
  [ "$(field text "$(boards_state boards-identifier)")" = "$other" ] || { echo "the Window menu opened it on $(field text "$(boards_state boards-identifier)"), not the last selection $other"; return; }
  probe dialog-close RelliskSoundboards >/dev/null
  probe click "…" >/dev/null || { echo "the inspector has no \"…\" button"; return; }
  probe tool RelliskSoundboards 10000 >/dev/null || { echo "the inspector's button did not open the window"; return; }
  wait_until 10 boards_identifier_is "$document" || { echo "the inspector's button opened it on $(field text "$(boards_state boards-identifier)"), not $document"; return; }
  echo "ok on $document, where the Window menu kept ${other#Identifier: }"
}

soundboards_checks() {
  local out name l t r b shot=$artifacts/wine-soundboards.png
  boards_builtin=$(find "$bin/soundboards" -maxdepth 1 -name '*.soundboard' | wc -l)
  probe command "${id[cmd-soundboards]}" >/dev/null
  if ! out=$(probe tool RelliskSoundboards 10000); then
    for name in soundboards-import soundboards-drop soundboards-duplicate soundboards-rename soundboards-delete \
      soundboards-inspector; do
      fail "$name" "the Soundboards window did not open"
    done
    return
  fi
  run_check soundboards-import boards_import_check
  run_check soundboards-drop boards_drop_check
  read -r l t r b <<<"$(field rect "$out")"
  import -window root -crop "$((r - l))x$((b - t))+$l+$t" +repage "$shot" 2>/dev/null && echo "screenshot: $shot"
  # The subshells' copy, for the checks after them.
  run_check soundboards-duplicate boards_duplicate_check
  boards_copy=$(boards_selected_name)
  run_check soundboards-rename boards_rename_check
  boards_list | cut -f2 | grep -qxF "Wine Renamed Copy" && boards_copy="Wine Renamed Copy"
  run_check soundboards-delete boards_delete_check
  boards_clean_up
  run_check soundboards-inspector boards_inspector_check
  probe dialog-close RelliskSoundboards >/dev/null
}
