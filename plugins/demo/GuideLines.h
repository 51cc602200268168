// Guide lines: named points joined by straight lines, read from the XML
// file that the application variable "GuideLineXml" names (in the project
// folder, or an http(s) address) and drawn as white lines under the world
// group "_GuideLineObject". Coordinates in the file are x, depth, height.
// "GUIDELINE ON" turns guide-line mode on, in which the demo camera
// swallows the Home key. Following a route is not built: "START", "STOP"
// and "SPEED" only keep their values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/scene/XoGroup.h"
#include "core/types/Vector3.h"
#include "plugins/demo/HxDemo.h"
#include "plugins/demo/RecordArray.h"
#include "plugins/demo/XmlDom.h"

class HxDemoCamera;
#include "framework/avatar/HxPuppet.h"

namespace hxdemo {

struct GuidePoint {
    std::string name;
    // A point whose "XYZ" cannot be read stands at the origin.
    zephTypes::Vector3 position{0.0f, 0.0f, 0.0f};
    std::vector<int32_t> lines;
};

struct GuideLine {
    zephTypes::Vector3 start;
    zephTypes::Vector3 direction;
};

class HXDEMO_EXPORT GuideLines {
public:
    // The sub-command after "GUIDELINE ".
    void Command(HxDemoCamera& camera, const std::string& argument);

    bool IsOn() const { return mode_; }
    bool IsRunning() const { return running_; }
    bool IsShown() const { return shown_; }
    int32_t GetSpeed() const { return speed_; }
    XoGroup* GetGroup() const { return group_.get(); }
    const RecordArray<GuidePoint>& GetPoints() const { return points_; }
    const std::vector<GuideLine>& GetLines() const { return lines_; }

private:
    // The source document into `dom`; its root, or null.
    XmlDom::Node LoadSource(XmlDom& dom) const;
    void LoadXml(HxDemoCamera& camera);
    void ResetRoute() { route_index_ = -1; }

    SafePtr<XoGroup> world_;
    SafePtr<HxPuppet> avatar_;
    bool mode_ = false;
    bool running_ = false;
    bool shown_ = true;
    int32_t speed_ = 1;
    StrongPtr<XoGroup> group_;
    RecordArray<GuidePoint> points_;
    std::vector<GuideLine> lines_;
    int32_t route_index_ = -1;
};

} // namespace hxdemo
