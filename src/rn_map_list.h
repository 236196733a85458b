// The maps a player can start a new game on: the ".lua" scripts under
// "maps/" of every data folder, each run for its information to see that
// it lays a map. The new-game screen lists them; the world checker checks
// every one and reports those left out.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dax2/dax_file.h"
#include "rn_lua_maploader.h"

// One playable map.
struct RnMapInfo {
    std::string name_;         // the script's base name
    int64_t mtime_ = 0;        // from the file listing, not shown
    int32_t size_ = 0;
    int32_t extra_ = 0;
    std::string script_path_;  // data folder + "maps/" + file name
    RnMapImageInfo image_;     // what the script tells in information mode
    std::string text_;         // a further note, empty from the map list
};

// A map script that is not listed, and why.
struct RnMapLeftOut {
    std::string name_;
    std::string script_path_;
    // The script's error with its file and line, the error raised while it
    // ran, or that it laid no map.
    std::string reason_;
};

// The maps of every data folder of the search path, ordered by name; of
// two with one name the first listed stays. A script that fails in
// information mode, or lays no map there, is left out; leftOut says why.
// The screen shows only the maps listed: the log says why each one left
// out is, and why the list is empty (emptyWhy).
class RnMapList : public DaxFileListerIfc {
public:
    // Lists the maps afresh.
    void refresh();
    // Runs the script in information mode and keeps it when it lays a map.
    void addFile(const char* name, const char* extension, const char* directory, int64_t mtime,
                 int32_t size) override;

    const std::map<std::string, RnMapInfo>& maps() const { return maps_; }
    // The scripts left out, in the order they were met.
    const std::vector<RnMapLeftOut>& leftOut() const { return left_out_; }
    // Why no map is listed, as the log says it; empty while one is.
    const std::string& emptyWhy() const { return empty_why_; }

private:
    std::map<std::string, RnMapInfo> maps_;
    std::vector<RnMapLeftOut> left_out_;
    std::string empty_why_;
};
