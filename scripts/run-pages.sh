# The functions of scripts/run that drive the client's pages: the client's page-driving channel,
# the driver and the screenshot. Sourced by scripts/run, whose settings (the run root, the build)
# they read.

# The client whose pages the script drives listens on a local socket in the root's runtime folder,
# which is private to the user (0700), and takes only connections of the user's own programs: no
# port of the machine is opened, and no other local user reaches the pages. Only the client the
# script starts "driven" has it (TOLVAN_PAGE_DRIVING_SOCKET).
page_socket="$XDG_RUNTIME_DIR/page-driving.sock"

# Takes "cefDebug" out of the root's config.json, where an earlier version of this script left it:
# with it the client would open the engine's debugger on a loopback port that any local user can
# reach.
remove_page_debugging() {
  local config="$client_root/config.json"
  if [ -f "$config" ]; then
    sed -i -e 's/"cefDebug" *: *true *,//' -e 's/, *"cefDebug" *: *true//' -e 's/"cefDebug" *: *true//' "$config"
  fi
}

# Runs tolvan-page-driver on the main page of the client, which was started driven.
drive_page() {
  "$build/bin/tolvan-page-driver" --socket="$page_socket" --page=/main.html --timeout="$start_seconds" "$@"
}

# The library page once it shows the sample game installed, every release of the library drawn with
# its title (a tile never shows a release key, and downloadable content is no tile) and with its
# cover loaded: written to the screenshot's file, with how long the titles took from the page's
# request. Every tile waits for its cover, not only those whose image is on the page already: a
# tile is drawn with a plain background until the library's images of it come (the sample store
# serves one for every game), and one whose image cannot load keeps that background, which ends the
# wait with the failure below, not with a picture that lacks covers.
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
    var covers = tiles.every(function (t) {
      var image = t.querySelector('img');
      return image !== null && image.complete && image.naturalWidth > 0;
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
