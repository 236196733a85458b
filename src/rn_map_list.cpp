/*
 * Builds the new-game map list: refresh has the file lister call addFile for each .lua file under
 * maps/ of each search folder, addFile runs the script in information mode and files it as listed
 * or left out, and refresh then logs every left-out script and, when nothing is listed, why.
 */
#include "rn_map_list.h"

#include "dax2/dax_error.h"
#include "dax2/dax_ini.h"

void RnMapList::refresh() {
    maps_.clear();
    left_out_.clear();
    empty_why_.clear();
    for (const std::string& dir : dax_config.search_path_) {
        std::string maps = dir + "maps/";
        daxListFiles(maps.c_str(), "lua", this);
    }
    for (const RnMapLeftOut& left : left_out_) {
        daxLogMessage(1, 1, "map %s left out of the new-game list: %s", left.script_path_.c_str(),
                      left.reason_.c_str());
    }
    if (!maps_.empty()) return;
    empty_why_ = left_out_.empty() ? "no map to start a new game on: no map script (maps/*.lua) in " +
                                         dax_config.searchPathText()
                                   : "no map to start a new game on: each map script is left out of the list";
    daxLogMessage(1, 1, "%s", empty_why_.c_str());
}

void RnMapList::addFile(const char* name, const char* extension, const char* directory, int64_t mtime,
                        int32_t size) {
    RnMapInfo info;
    info.script_path_ = std::string(directory) + name + "." + extension;
    info.name_ = name;
    // The base name is cut at its last dot, e.g. "coast.big" becomes "coast".
    const size_t dot = info.name_.rfind('.');
    if (dot != std::string::npos) info.name_.erase(dot);
    info.mtime_ = mtime;
    info.size_ = size;
    // A name already listed from an earlier folder wins; this script is neither run nor recorded
    // as left out.
    if (maps_.count(info.name_) != 0) return;
    std::string reason;
    try {
        RnLuaMapLoader loader;
        loader.init();
        if (loader.runForInfo(info.script_path_.c_str(), &info.image_) != 0) {
            reason = loader.lastError().empty() ? std::string("the script failed") : loader.lastError();
        }
    } catch (const DaxException& e) {
        // A script that cannot even start is not listed.
        daxLogMessage(2, 1, "map %s not listed: %s", info.script_path_.c_str(), e.what());
        reason = e.what();
    }
    // A script that ran cleanly but reported zero width counts as laying no map.
    if (reason.empty() && info.image_.w_ == 0) reason = "the script lays no map (it does not call load_map)";
    if (!reason.empty()) {
        left_out_.push_back(RnMapLeftOut{info.name_, info.script_path_, reason});
        return;
    }
    maps_.emplace(info.name_, info);
}
