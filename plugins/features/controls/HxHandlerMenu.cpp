/*
 * Lists the input-handler classes of the class registry as clickable text and adds or removes the
 * matching handler on the user. Generate builds the text group, hangs it on the user through
 * overlay_ and fills entries_ by way of AddEntry, which calls Label for the wording. A press
 * reaches OnInput, is matched against the rows by Hits, toggles the handler and relabels that row.
 * The active state is the open state: OnFrame copies it to the group's visibility, so a click on
 * the closing row only needs Deactivate.
 */
#include "plugins/features/controls/HxHandlerMenu.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <string>

#include "core/kernel/ZephClasses.h"
#include "core/render/XoBasicSpectator.h"
#include "core/scene/XoProcess.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/user/HxUser.h"

HXFEATURES_IMPLEMENT_CLASS(HxHandlerMenu, HxUserOutputHandler, "Skylume Handler Menu", "HxFeatures", CR_Kest)

using zephTypes::Vector3;

HxHandlerMenu::~HxHandlerMenu() { RemoveMenu(); }

void HxHandlerMenu::RemoveMenu()
{
    entries_.clear();
    if (!menu_)
        return;
    // The group leaves the overlay while menu_ still holds it; the reference is dropped
    // afterwards.
    overlay_.Remove(menu_.get());
    menu_ = nullptr;
}

XoCamera* HxHandlerMenu::GetCamera()
{
    HxUser* user = GetUser();
    HxPuppet* puppet = user ? user->GetPuppet() : nullptr;
    return puppet ? puppet->GetCamera() : nullptr;
}

void HxHandlerMenu::Generate()
{
    RemoveMenu();
    menu_ = new XoGroup;
    menu_->SetHint(XoEntity::HINT_NO_PROPAGATE);
    menu_->ClearHint(XoEntity::HINT_BOUNDING_VOLUME);
    menu_->Hide();
    overlay_.Add(GetUser(), menu_.get());

    float x = -1.0f, y = 1.0f;
    const int32_t count = zeph_GetClassDescCount();
    for (int32_t i = 0; i < count; ++i) {
        ClassDesc* cd = zeph_GetClassDescNo(i);
        // Only concrete classes derived from the input-handler base get a row, since a click has
        // to create one; the base itself gets none.
        if (!cd || cd->IsAbstract() || cd == &HxUserInputHandler::_CD || !cd->IsKindOf(&HxUserInputHandler::_CD))
            continue;
        AddEntry(cd, x, y);
        y += kRowStep;
        // Rows run down from 1.0 in steps of 0.075. After 26 rows y is -0.95 and another row would
        // end at -1.025, below the view, so the next one starts a new column.
        if (y + kRowStep < -1.0f) {
            y = 1.0f;
            x += kColumnWidth;
        }
    }
    AddEntry(nullptr, x, y);
    Activate();
}

void HxHandlerMenu::AddEntry(ClassDesc* cd, float x, float y)
{
    StrongPtr<Xo3DText> text = new Xo3DText;
    // The first row loads the font and later rows take it from there. With no handler class at all
    // the closing row is the first and loads it.
    if (entries_.empty())
        text->Load("ShadowFont128", false);
    else
        text->LoadFrom(entries_.front().text.get());
    text->UseViewportSpace();
    text->SetFontSize(std::abs(0.5f * kRowStep), std::abs(0.67f * kRowStep));
    text->VerAlignTop();
    text->HorAlignLeft();
    text->MoveTo(x, y, 0.0f);
    menu_->AddChild(text.get());
    entries_.push_back({text, cd});
    Label(entries_.back());
}

void HxHandlerMenu::Label(Entry& entry)
{
    if (!entry.cd) {
        entry.text->SetText("Close Menu");
        return;
    }
    HxUser* user = GetUser();
    const bool has = user && user->FindHandler(entry.cd);
    entry.text->SetText((std::string(has ? "Remove " : "Create ") + entry.cd->GetNameText()).c_str());
}

void HxHandlerMenu::OnFrame(float)
{
    if (!menu_)
        return;
    if (IsActive())
        menu_->Show();
    else
        menu_->Hide();
}

bool HxHandlerMenu::Hits(const Entry& entry, float mx, float my)
{
    const Vector3& at = entry.text->GetPosition();
    // One edge on each axis is left out, so neighbouring rows never both match: a row at y 1.0
    // covers 1.0 down to, but without, 0.925.
    return at.x <= mx && mx < at.x + kColumnWidth && at.y + kRowStep < my && my <= at.y;
}

bool HxHandlerMenu::OnInput(int32_t id, const void* data)
{
    HxUser* user = GetUser();
    if (id == HXMSG_TEXT) {
        const char* text = static_cast<const char*>(data);
        if (!text || strncasecmp(text, "HANDLERMENU ", 12) != 0)
            return false;
        std::string rest(text + 12);
        for (char& c : rest)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        if (rest == "ON") {
            Activate();
            if (menu_)
                menu_->Show();
        } else if (rest == "OFF") {
            Deactivate();
            if (menu_)
                menu_->Hide();
        }
        // Any other word after the prefix changes nothing but is still consumed.
        return true;
    }
    if (id != HXEV_BUTTONDOWN || HxEventCode(data) != 1 || !user || !IsActive())
        return false;
    float mx = 0.0f, my = 0.0f;
    user->GetInput().GetMousePos(mx, my);
    bool close = false;
    // Indexes: adding a handler may not touch the list, but stay safe.
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (!Hits(entries_[i], mx, my))
            continue;
        ClassDesc* cd = entries_[i].cd;
        if (!cd) {
            close = true;
            continue;
        }
        if (HxUserInputHandler* existing = user->FindHandler(cd)) {
            user->RemoveInputHandler(existing);
        } else {
            StrongPtr<HxUserInputHandler> made = zeph_create<HxUserInputHandler>(cd);
            if (made)
                user->AddInputHandler(made.get());
        }
        if (i < entries_.size())
            Label(entries_[i]);
    }
    if (close)
        Deactivate();
    return false;
}
