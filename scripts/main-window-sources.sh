# The page sources docs/main-window.png is drawn from: web/main.html, the scripts and the style it
# loads and the page's texts, each with its SHA-256. scripts/readme-sample keeps them beside the
# picture (docs/main-window.sources) as it draws it; scripts/check-docs fails when they differ from
# the tree's, that is when the picture no longer shows the page a user meets. Sourced; run from the
# repository folder.

main_window_sources() {
  local files=(web/main.html)
  local name
  for name in $(grep -oE '(src|href)="[^":]+"' web/main.html | sed -E 's/^(src|href)="(.*)"$/\2/' | sort -u); do
    files+=("web/$name")
  done
  files+=(web/locales/*/native.json)
  sha256sum "${files[@]}"
}
