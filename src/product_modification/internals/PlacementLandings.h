#pragma once

namespace tolvan::content_system {
class ProductContents;
}

namespace tolvan::product_modification::internals {

class PlacementRoots;
struct PlacementFolders;

// Before anything of a build is placed, where each of its entries lands is judged, so that a
// refused build leaves the game folder as it found it (never a part of the build in it). Each entry
// of `target` that goes into the game folder is followed through the links the build makes (by its
// manifest) and then through those the folder holds; each file of `downloaded` is looked up where
// the downloader left it.
//
// | the entry                                                              | outcome        |
// | --- | --- |
// | lands inside the game folder, not among the client's own files         | placed later   |
// | lies below a link of the build whose target is absolute, climbs above  | refused        |
// |   the game folder, or leads through more than 40 links                 |                |
// | lies below a link in the game folder that leads out of it              | refused        |
// | lands among the client's own files (ClientOwnFiles.h)                  | refused        |
// | its download lies below a link leading out of the download folder      | refused        |
// | anything else (its place cannot be told)                               | refused        |
//
// A refusal is the DiskAccessError of joinInside's form naming the first entry refused; nothing
// has changed then.
//
// Otherwise the answer tells whether every way was plain: no entry judged lies below a link the
// build makes, and every folder on the way of each entry judged (in the game folder and in the
// download folder) was a real folder or not there yet, no link followed and nothing else in the
// way. Only then can no placement of those entries change where another lands (PlacementOrder.h).
// Entries of other folders (support, extras, dependencies) are not looked at for it.
enum class LandingWays { Plain, NotPlain };
[[nodiscard]] LandingWays refuseUnsafeLandings(const PlacementFolders& folders,
                                               const content_system::ProductContents& target,
                                               const content_system::ProductContents& downloaded,
                                               PlacementRoots& roots);

}  // namespace tolvan::product_modification::internals
