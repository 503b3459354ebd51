# A voicing document dragged from the shell onto the main window (sourced by tests/wine/run): one whose
# path is longer than 260 characters opens whole, as a short one does. The document open before is
# opened again afterwards.
# shellcheck disable=SC2154  # the run's own variables
checks+=(main-drop-long-path)
parts+=(main_drop_checks)

main_drop_check() {
  local folder file path dropping
  folder=$work$(printf '/a-folder-with-a-long-name-for-the-drop-check-%d' 1 2 3 4 5 6)
  file="$folder/Dropped Document.voicing"
  if ! mkdir -p "$folder" || ! cp "$preset" "$file"; then echo "no copy of the preset at $file"; return; fi
  path="Z:${file//\//\\}"  # winepath cuts its answer at 260 characters
  [ "${#path}" -gt 260 ] || { echo "the path has only ${#path} characters"; return; }
  # The drop waits while the program asks about the open document's changes.
  probe tool-drop RelliskWindow "$path" >/dev/null &
  dropping=$!
  probe message-box "Save the changes to" "&No" 3000 >/dev/null
  wait "$dropping"
  wait_until 10 title_is "Dropped Document — Rellisk" ||
    { echo "a path of ${#path} characters did not open: the title is \"$(field title "$(probe window 5000)")\""; return; }
  echo "ok a path of ${#path} characters opened"
}

main_drop_checks() {
  run_check main-drop-long-path main_drop_check
  reopen_saved
}
