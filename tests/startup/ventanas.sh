# Helpers for the tests of real dialogs on a virtual X server, sourced by
# dialogos.sh (GTK, Linux) and dialogos-windows.sh (MessageBoxW, Wine).
# The caller sets: work (a scratch folder), shots (where screenshots go) and
# pid (the program under test, once started), and may define al_cerrar, run
# at the end whatever happens.

xvfb=
pid=
cerrar_ventanas() {
  if declare -F al_cerrar >/dev/null; then al_cerrar || true; fi
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cerrar_ventanas EXIT

fail() {
  echo "FALLA: $*" >&2
  if [ -n "$pid" ]; then
    if kill -0 "$pid" 2>/dev/null; then echo "the program is still running" >&2; fi
    echo "its output:" >&2
    cat "$work/out" "$work/err" >&2 2>/dev/null || true
  fi
  exit 1
}

# Starts Xvfb on a free display and exports DISPLAY. The server picks the
# number itself (-displayfd): a display of another root is busy though no
# socket file of it is seen from this one.
start_xvfb() {
  # -noreset: by default the server resets whenever its last client leaves, and a
  # program connecting during that reset is refused.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  export DISPLAY=":$(cat "$work/display")"
  for _ in $(seq 100); do
    xdotool getmouselocation >/dev/null 2>&1 && break
    sleep 0.1
  done
  xdotool getmouselocation >/dev/null 2>&1 || fail "Xvfb did not start on $DISPLAY"
}

# Mapped windows that carry a title: the root and the toolkits' helpers carry none.
visible() { xdotool search --onlyvisible --name '.+' 2>/dev/null || true; }

# Waits for the next window, lets it draw for $3 seconds, checks it is alone
# and titled $1, keeps a screenshot as $2.png, and leaves its id in `window`.
shown() {
  local title=$1 shot=$2 pause=$3 windows=
  # Generous: a sanitized build, or Wine, on a loaded machine starts slowly.
  for _ in $(seq 300); do
    windows=$(visible)
    [ -n "$windows" ] && break
    sleep 0.1
  done
  [ -n "$windows" ] || fail "$shot: no window appeared within 30 s"
  sleep "$pause" # let it draw, and let any other window show itself
  windows=$(visible)
  [ "$(echo "$windows" | wc -l)" -eq 1 ] || fail "$shot: $(echo "$windows" | wc -l) windows"
  local actual
  actual=$(xdotool getwindowname "$windows")
  [ "$actual" = "$title" ] || fail "$shot: title '$actual', expected '$title'"
  import -window "$windows" "$shots/$shot.png"
  window=$windows
}

# Presses the keys $3... in the window $1, which must then go; $2 names it.
press_to_close() {
  local w=$1 what=$2
  shift 2
  xdotool windowfocus --sync "$w" key "$@"
  for _ in $(seq 50); do
    visible | grep -qx "$w" || return 0
    sleep 0.1
  done
  fail "$what: the window stayed after $*"
}

# Waits for the next dialog, checks it as shown() does and presses Enter.
answer() {
  shown "$1" "$2" 0.3
  press_to_close "$window" "$2" Return
}

# Waits for a notice that asks nothing, checks it as shown() does; it must go
# by itself, no key pressed, within $3 seconds; when it went is left in
# notice_gone (milliseconds since the epoch).
notice() {
  shown "$1" "$2" 0.5
  for _ in $(seq $(($3 * 20))); do
    if ! visible | grep -qx "$window"; then
      notice_gone=$(($(date +%s%N) / 1000000))
      return 0
    fi
    sleep 0.05
  done
  fail "$2: the notice stayed past $3 s"
}

# Waits for the program to end; checks its exit status.
finish() {
  local pid=$1 expected=$2 status=0
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "the program did not end after its last dialog"
  wait "$pid" || status=$?
  [ "$status" -eq "$expected" ] || fail "exit status $status, expected $expected"
  # Wine withdraws a window up to 2 s after its program ends.
  for _ in $(seq 30); do
    [ -z "$(visible)" ] && return 0
    sleep 0.1
  done
  fail "a window is left: $(visible | xargs -r -n1 xdotool getwindowname)"
}

# The bytes of the file $1 but for the moment a check's record line shows,
# and with LF line ends.
momento='s/^  1  [0-9-]* [0-9:]* [+-][0-9:]*  /  1  (cuando)  /'
sin_momento() { sed "$momento" "$1" | tr -d '\r'; }

# What the window $1 puts on the clipboard when the keys $2... are pressed in it.
copied() {
  local w=$1
  shift
  xdotool windowfocus --sync "$w" key "$@"
  sleep 0.5
  xclip -o -selection clipboard 2>/dev/null | tr -d '\r' || true
}

# Presses Alt+G in the report's window $1, keeps the save dialog that opens
# as $2-guardar.png, types $3 into it and Enter; returns once it has gone.
save_as() {
  local dialog=
  xdotool windowfocus --sync "$1" key alt+g
  for _ in $(seq 300); do
    dialog=$(xdotool search --onlyvisible --name '^Guardar el informe$' 2>/dev/null | head -1 || true)
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || fail "$2: no save dialog after Alt+G"
  sleep 1 # let it fill in its folder
  import -window "$dialog" "$shots/$2-guardar.png"
  xdotool windowfocus --sync "$dialog" key ctrl+a
  xdotool type --delay 10 "$3"
  xdotool key Return
  for _ in $(seq 300); do
    visible | grep -qx "$dialog" || return 0
    sleep 0.1
  done
  fail "$2: the save dialog stayed"
}

# Waits for a report's window titled $1, alone, and keeps $2.png; checks what
# it copies against the console's report in $5 (the first row, as selected;
# three with Shift; the last; all), then saves it through "Guardar…"
# (Alt+G) by typing $3 into the save dialog and checks the file $4 that
# names against $5 too; closes the window with the keys $6...
report_window() {
  local title=$1 shot=$2 typed=$3 saved=$4 console=$5
  shift 5
  rm -f "$saved"
  shown "$title" "$shot" 1
  local report=$window
  [ "$(copied "$report" ctrl+c)" = "$(head -1 "$console" | tr -d '\r')" ] || fail "$shot: the first row, copied"
  [ "$(copied "$report" shift+Down shift+Down ctrl+c)" = "$(head -3 "$console" | tr -d '\r')" ] ||
    fail "$shot: three rows, copied"
  [ "$(copied "$report" Home End ctrl+c)" = "$(tail -1 "$console" | tr -d '\r')" ] || fail "$shot: the last row, copied"
  [ "$(copied "$report" ctrl+a ctrl+c | sed "$momento")" = "$(sin_momento "$console")" ] ||
    fail "$shot: everything, copied"
  save_as "$report" "$shot" "$typed"
  [ -s "$saved" ] || fail "$shot: nothing saved as $saved"
  cmp -s <(sin_momento "$console") <(sin_momento "$saved") ||
    fail "$shot: the saved report is not the console's: $(diff <(sin_momento "$console") <(sin_momento "$saved") | head)"
  [ "$(grep -c $'\r$' "$saved")" = "$(grep -c $'\r$' "$console")" ] || fail "$shot: line ends not the console's"
  press_to_close "$report" "$shot" "$@"
}

# Waits for a report's window titled $1, keeps $2.png, saves it where it
# cannot be saved ($3, typed): a box must say why and go with Enter, the
# window stay until Esc.
unsaved_window() {
  shown "$1" "$2" 1
  local report=$window why=
  save_as "$report" "$2" "$3"
  for _ in $(seq 50); do
    why=$(visible | grep -vx "$report" || true)
    [ -n "$why" ] && break
    sleep 0.1
  done
  [ -n "$why" ] || fail "$2: no box said why"
  import -window "$why" "$shots/$2-error.png"
  press_to_close "$why" "$2-error" Return
  press_to_close "$report" "$2" Escape
}
