# The functions of scripts/run that drive the client's pages through the engine's debugger: a
# loopback port of the run's own, the "cefDebug" setting, the driver and the screenshot. Sourced
# by scripts/run, whose settings (the run root, the build, the debugger's address) they read.

# A port of 127.0.0.1 that nothing listens on or uses, below the kernel's ephemeral ports (which
# outgoing connections take) and above those of system services.
free_loopback_port() {
  local used=" " ephemeral port _ address state
  while read -r _ address _ state _; do
    used+="$(printf '%d' "0x${address##*:}") "
  done < <(tail -q -n +2 /proc/net/tcp /proc/net/tcp6 2>/dev/null)
  read -r ephemeral _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || ephemeral=32768
  [ "$ephemeral" -gt 11024 ] || ephemeral=32768
  for _ in $(seq 100); do
    port=$((10000 + (RANDOM * 32768 + RANDOM) % (ephemeral - 10000)))
    if [[ $used != *" $port "* ]]; then
      echo "$port"
      return
    fi
  done
  echo 0
}

# The client reads "cefDebug" from the root's config.json as it starts its engine: the script puts
# it there for the start of a client whose pages it drives (one it never keeps) and takes it out
# once that client has ended (while it runs, the client writes the file too), so no later start of
# the root opens the debugger.
# While such a client runs, the script's own starts that hand it commands see the same setting: they
# name its address too, so that none of them (one that became a client of its own because the
# client had ended) would open the engine's default port.
client_debugging=false
client_debugging_address=""
set_page_debugging() {
  local config="$client_root/config.json"
  if [ "$1" = on ]; then
    if [ ! -s "$config" ] || [ "$(tr -d ' \n' <"$config")" = "{}" ]; then
      echo '{"cefDebug": true}' >"$config"
    elif ! grep -q '"cefDebug"' "$config"; then
      sed -i '0,/{/s//{"cefDebug": true,/' "$config"
    fi
  elif [ -f "$config" ]; then
    sed -i -e 's/"cefDebug" *: *true *,//' -e 's/, *"cefDebug" *: *true//' -e 's/"cefDebug" *: *true//' "$config"
  fi
}

# Whether the running client's engine listens at the debugger's address, from the engine's own line
# in the client's errors since its start: a port that another program took meanwhile
# is never driven (it could be another run's client). The engine says so as it starts, before the
# client is initialized; it says nothing when the port cannot be had, so the wait ends after 30 s.
page_debugger_listens() {
  local line
  line=$(timeout 30 tail -c +"$((client_err_bytes + 1))" -F --pid="$client_pid" "$run_root/client.err" \
    2>/dev/null | grep -m 1 "^Remote debugging server started successfully\. " || true)
  [[ $line == "Remote debugging server started successfully. Try pointing a Chromium-based browser to http://$debug_host:$debug_port" ]]
}

# Runs tolvan-page-driver on the main page of the client, which was started with its debugger on.
drive_page() {
  if ! page_debugger_listens; then
    echo "tolvan-page-driver: the client's debugger does not listen at $debug_host:$debug_port (see" \
      "$run_root/client.err)" >&2
    return 1
  fi
  "$build/bin/tolvan-page-driver" --address="$debug_host" --port="$debug_port" --page=/main.html \
    --timeout="$start_seconds" "$@"
}

# The library page once it shows the sample game installed, every release of the library drawn with
# its title (a tile never shows a release key, and downloadable content is no tile) and every cover
# loaded: written to the screenshot's file, with how long the titles took from the page's request.
take_screenshot() {
  local ready titled
  ready="(function () {
    var tiles = Array.prototype.slice.call(document.querySelectorAll('#library .tile'));
    var tile = tiles.filter(function (t) { return t.querySelector('.title').textContent === '$game_name'; })[0];
    var all = performance.getEntriesByName('tolvan-library-all-tiles').length > 0;
    var titled = tiles.every(function (t) {
      var title = t.querySelector('.title').textContent;
      return title !== '' && title !== t.getAttribute('data-key');
    });
    var covers = Array.prototype.every.call(document.querySelectorAll('#library .tile img'), function (image) {
      return image.complete && image.naturalWidth > 0;
    });
    return tile !== undefined && tile.querySelector('.state').textContent === 'Installed' && all && titled && covers;
  })()"
  titled="(function () {
    var asked = performance.getEntriesByName('tolvan-library-asked')[0];
    var all = performance.getEntriesByName('tolvan-library-all-tiles')[0];
    return asked && all ? ((all.startTime - asked.startTime) / 1000).toFixed(1) : '?';
  })()"
  mkdir -p "$(dirname "$screenshot")"
  if ! seconds=$(drive_page --wait="$ready" --eval="$titled" --screenshot="$screenshot"); then
    echo "scripts/run: the library page did not show the sample games with their titles and covers; the" \
      "client's log is $client_log" >&2
    exit 1
  fi
  echo "Screenshot of the library page: $screenshot (every tile titled ${seconds//\"/} s after the page asked)"
}
