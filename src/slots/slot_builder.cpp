/*
 * Instantiates the screen's templates under the controller's moving panel and fills them with
 * pictures, texts and click handlers. When that panel is gone, the slot, choice, end panel and
 * spacer methods add nothing. Pictures go through FindPicture and PlacePicture to a PictureSource
 * shared with the slots. BuildSlot leaves its height in the controller's lastSlotHeight, which
 * AddEndSpacer reads, so the slot has to be built first. Click handlers hold handles or ask
 * Manager_Episode::instance() when clicked; none of them keeps the builder itself.
 */
#include "slots/slot_builder.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

#include "catalogue/user.hpp"
#include "platform/core/device.hpp"
#include "platform/core/log.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/layout_file.hpp"
#include "slots/episode_text.hpp"
#include "slots/manager_choice.hpp"
#include "slots/manager_slot.hpp"
#include "story/episode.hpp"
#include "story/manager_episode.hpp"
#include "story/passage.hpp"
#include "story/slot_names.hpp"
#include "story/variables.hpp"

namespace morvane {

namespace {
using PT = Variables::PassageType;
using VA = Variables::TextVerticalAlign;
using platform::text::HAlign;
using platform::text::VAlign;

constexpr float kTextWidth = 1024;          // canvas units a bubble's text is measured in
constexpr float kEndPanelHeight = 513.94f;  // canvas units the end spacer leaves for the panel
// Rounds of the caption shrinking in BuildChoiceSlot; those after the first lay the captions out
// again under the cap set before them.
constexpr int kCaptionPasses = 3;

std::string Lower(std::string s) {
    // std::tolower is undefined for negative values other than EOF, which bytes of non-ASCII names
    // can be as plain char, hence the unsigned char parameter.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The slot's rectangle inset by (top, bottom, left, right), on an element stretched over it.
void Inset(platform::Element& e, float top, float bottom, float left, float right) {
    // With top 10, bottom 30, left 20 and right 40 the centre moves by (-10, 10) and the size
    // shrinks by (60, 40): the larger margin pushes the element away from its side.
    e.SetAnchoredPosition({0.5f * (left - right), 0.5f * (bottom - top)});
    e.SetSizeDelta({-left - right, -top - bottom});
}

void SetHeight(platform::Element& e, float height) {
    e.SetSize({e.Size().x, height});
}

// A value outside the three cases gives nullopt, and the callers then leave the template's own
// alignment, horizontal as well as vertical.
std::optional<VAlign> Vertical(VA a) {
    switch (a) {
        case VA::Top:
            return VAlign::Top;
        case VA::Center:
            return VAlign::Middle;
        case VA::Bottom:
            return VAlign::Bottom;
    }
    return std::nullopt;
}

// Text drawn on a bubble picture: dark ink on light pictures, light on dark ones and on
// transparent bubbles (the slot's art shows through), so that any bubble stays readable.
constexpr platform::Color kInk{0.165f, 0.133f, 0.2f, 1};
constexpr platform::Color kLight{0.965f, 0.937f, 0.878f, 1};

// Averages the brightness of the RGBA pixels, each weighted by its alpha, so transparent borders
// do not count. An opaque picture of (200, 100, 50) gives about 117.7 / 255 = 0.46 and is dark. A
// fully transparent or empty picture has weight 0 and counts as light, which also avoids a
// division by zero.
bool IsDark(const platform::Picture& picture) {
    double sum = 0, weight = 0;
    const auto& px = picture.Pixels();
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
        const double a = px[i + 3] / 255.0;
        sum += a * (0.2126 * px[i] + 0.7152 * px[i + 1] + 0.0722 * px[i + 2]) / 255.0;
        weight += a;
    }
    return weight > 0 && sum / weight < 0.5;
}
}  // namespace

namespace {
using TemplateSlot = const platform::Element* SlotBuilder::Templates::*;
// Find and Complete both walk this table, so a new member of Templates needs a row here; without
// it the member stays null and Complete does not notice.
constexpr std::pair<TemplateSlot, const char*> kTemplates[] = {
    {&SlotBuilder::Templates::emptySlot, "template_EmptySlot"},
    {&SlotBuilder::Templates::slot, "template_Slot"},
    {&SlotBuilder::Templates::background, "template_Background"},
    {&SlotBuilder::Templates::entity, "template_Entity"},
    {&SlotBuilder::Templates::label, "template_Label"},
    {&SlotBuilder::Templates::labelInfo, "template_Label_Info"},
    {&SlotBuilder::Templates::choiceSlot, "template_ChoiceSlot"},
    {&SlotBuilder::Templates::choiceTop, "template_ChoiceTop"},
    {&SlotBuilder::Templates::choice, "template_Choice"},
    {&SlotBuilder::Templates::labelChoice, "template_Label_Choice"},
    {&SlotBuilder::Templates::choicePercent, "template_ChoicePercent"},
    {&SlotBuilder::Templates::choiceBottom, "template_ChoiceBottom"},
    {&SlotBuilder::Templates::end, "template_End"}};
}  // namespace

SlotBuilder::Templates SlotBuilder::Templates::Find(
    const std::function<const platform::Element*(std::string_view name)>& lookup) {
    Templates t;
    for (auto& [member, name] : kTemplates) t.*member = lookup(name);
    return t;
}

// Reports the first null member in table order; `missing` may be null. The build methods
// dereference the templates without a test, so a set has to be complete before a builder works
// from it.
bool SlotBuilder::Templates::Complete(std::string* missing) const {
    for (auto& [member, name] : kTemplates) {
        if (!(this->*member)) {
            if (missing) *missing = name;
            return false;
        }
    }
    return true;
}

// The controller is kept by reference and the templates as plain pointers, so both must outlive
// the builder. The picture source is shared instead, because slots hold on to it as well.
SlotBuilder::SlotBuilder(Manager_Episode& episode, Templates templates, ErrorPanel errorPanel,
                         std::shared_ptr<PictureSource> pictures)
    : episode_(episode),
      t_(templates),
      errorPanel_(std::move(errorPanel)),
      pictures_(pictures ? std::move(pictures) : std::make_shared<PackagePictures>(episode)) {}

bool SlotBuilder::DarkPicture(const platform::Picture& picture) {
    // try_emplace adds an entry only for a picture not seen before, so the pixel scan runs once
    // per picture address, however many bubbles and options use it.
    auto [it, added] = darkness_.try_emplace(&picture, false);
    if (added) it->second = IsDark(picture);
    return it->second;
}

// A pick reaches this builder's controller, if it is still there.
Manager_Choice::Screen SlotBuilder::ChoiceScreen() {
    // The three closures copy this handle rather than capture `this`, so a pick that comes after
    // the builder or the controller is gone finds null and does nothing.
    const platform::Handle<Manager_Episode> episode(&episode_);
    return {[episode] {
                if (auto* e = episode.Get()) e->OnClick_NextPassage();
            },
            [episode](const std::string& slot, const std::string& target) {
                if (auto* e = episode.Get()) e->ClearSlot(slot, target);
            },
            [episode] {
                if (auto* e = episode.Get()) e->AfterPick();
            }};
}

platform::Element* SlotBuilder::Column() const {
    return episode_.parent_MovingPanel.Get();
}

float SlotBuilder::Spacing() const {
    auto* group = episode_.verticalLayoutGroup_MovingPanel.Get();
    // Without a layout group the spacer heights are worked out as if the column had no gaps.
    return group ? group->spacing : 0;
}

platform::PicturePtr SlotBuilder::FindPicture(const std::string& name) {
    return pictures_->FromPackages("assets/" + Lower(name));
}

platform::Element* SlotBuilder::PlacePicture(const platform::Element& templ,
                                             platform::Element& parent, const std::string& picture,
                                             const std::string& name, const Vector3& scale,
                                             const Vector3& position, const char* missingLine) {
    platform::PicturePtr found = FindPicture(picture);
    const bool preview = episode_.IsPreview();
    // Tested before Instantiate, so a missing picture leaves no blank element behind. On the
    // preview screen the element is made anyway, as its picture may still come from the other
    // source.
    if (!found && !preview) {
        platform::Log::Warning(missingLine + Lower(picture) + " not found in asset bundle");
        return nullptr;
    }
    platform::Element& e = platform::Instantiate(templ, parent);
    e.SetName(name);
    platform::Image* image = e.GetInChildren<platform::Image>(true);
    if (found) {
        if (image) image->picture = found;
        // One picture pixel becomes one canvas unit here; the passage's scale is applied on top of
        // that size.
        e.SetSize({static_cast<float>(found->width), static_cast<float>(found->height)});
    } else if (image) {
        // The name goes out as written, not lower-cased as for the packages. Passing the element
        // lets it take the picture's size, which is not known yet.
        pictures_->Request(picture, *image, &e);
    }
    e.SetLocalScale({scale.x, scale.y, scale.z});
    e.SetAnchoredPosition({position.x, position.y});
    return &e;
}

void SlotBuilder::AddEntities(const std::vector<Entity>& entities, platform::Element& content,
                              const std::string& passageId) {
    for (const Entity& entity : entities) {
        platform::Element* e =
            PlacePicture(*t_.entity, content, entity.sprite, entity.name + " - " + passageId,
                         entity.scale, entity.position, "Entity name : ");
        // An entity whose picture is missing is skipped and the rest are still placed, in list
        // order.
        if (!e) continue;
        e->SetLocalRotation({entity.rotation.x, entity.rotation.y, entity.rotation.z});
        // Full opacity leaves the template's own alpha alone; other values replace it, they do not
        // multiply it.
        if (entity.opacity != 1.0f) {
            if (auto* image = e->GetInChildren<platform::Image>(true)) {
                image->color.a = entity.opacity;
            }
        }
    }
}

void SlotBuilder::AddSpacer(float height) {
    platform::Element* column = Column();
    if (!column) return;
    platform::Element& spacer = platform::Instantiate(*t_.emptySlot, *column);
    spacer.SetName("emptySlotEnd");
    SetHeight(spacer, height);
}

// Builds the art under the slot's first child and the bubbles directly under the slot, so the
// passage's scale and position move the art and not the text. The passage is not const because
// negative text margins are resolved in place.
void SlotBuilder::BuildSlot(Passage& p) {
    platform::Element* column = Column();
    if (!column) return;
    const int H = platform::Device::ScreenHeight();
    const float scale = Variables::canvasScale;

    // A one-time request: the first slot built after it is set uses it up, even when that slot is
    // too tall to get a spacer.
    if (episode_.needToCenter) {
        // Compared in pixels: the slot's height is in canvas units, the screen's in pixels.
        if (scale * static_cast<float>(p.slotHeight) < static_cast<float>(H)) {
            platform::Element& spacer = platform::Instantiate(*t_.emptySlot, *column);
            // On a screen 2000 pixels high with canvasScale 2, a slot of 600 units takes 1200
            // pixels; with no spacing the spacer is (1000 - 600) / 2 = 200 units, which is 400
            // pixels above the slot.
            SetHeight(spacer, (static_cast<float>(H / 2) -
                               scale * static_cast<float>(p.slotHeight) * 0.5f - Spacing()) /
                                  scale);
            spacer.SetName("emptySlotStart");
        }
        episode_.needToCenter = false;
    }

    platform::Element& slot = platform::Instantiate(*t_.slot, *column);
    if (auto* behaviour = slot.Get<Manager_Slot>()) {
        behaviour->SetSlotId(p.id);
        behaviour->pictures = pictures_;
    }
    slot.SetName(SlotName(p.id));
    SetHeight(slot, static_cast<float>(p.slotHeight));
    // AddEndSpacer takes this height off the screen when it works out the room left under the end
    // panel.
    episode_.lastSlotHeight = static_cast<float>(p.slotHeight);

    platform::Element* content = slot.Child(0);
    if (content) {
        content->SetLocalScale({p.scale.x, p.scale.y, p.scale.z});
        content->SetAnchoredPosition({p.position.x, p.position.y});
        // The background is placed before the entities, so it comes first among the children of
        // the content.
        if (p.background.name) {
            PlacePicture(*t_.background, *content, *p.background.name, "background - " + p.id,
                         p.background.scale, p.background.position, "Background name : ");
        }
        AddEntities(p.L_Entities, *content, p.id);
    }

    const bool narration = p.type == PT::Narration;
    for (const auto& block : p.L_Textes) {
        if (!block) continue;
        platform::Element& bubble =
            platform::Instantiate(p.type == PT::Info ? *t_.labelInfo : *t_.label, slot);
        platform::Image* bubbleImage = bubble.Get<platform::Image>();
        platform::Element* inner = bubble.Child(0);
        platform::Label* label = inner ? inner->GetInChildren<platform::Label>(true) : nullptr;

        // No picture named: the bubble's image is made fully transparent instead of being removed,
        // and the text turns light to stand out from the art behind it.
        if (block->background.empty()) {
            if (bubbleImage) bubbleImage->color = {0, 0, 0, 0};
            if (label) label->color = kLight;
        } else if (platform::PicturePtr picture = FindPicture(block->background)) {
            if (bubbleImage) bubbleImage->picture = picture;
            if (label) label->color = DarkPicture(*picture) ? kLight : kInk;
        } else if (episode_.IsPreview()) {
            // No element is passed for sizing, because a bubble gets its size from its margins and
            // not from its picture. The label keeps the template's colour, as there are no pixels
            // to judge yet.
            if (bubbleImage) pictures_->Request(block->background, *bubbleImage, nullptr);
        } else {
            platform::Log::Warning("Text background name : " + Lower(block->background) +
                                   " not found in asset bundle");
        }

        if (label) {
            if (auto v = Vertical(block->vAlign)) {
                label->SetAlignment(narration ? HAlign::Justified : HAlign::Center, *v);
            }
            Margin& m = block->margin;
            const Padding& pad = block->padding;
            // The height the text needs once wrapped in the width between the paddings: with 40 on
            // both sides it is measured at 1024 - 80 = 944 units.
            const float preferred =
                label->PreferredSize(block->text, kTextWidth - pad.left - pad.right).height;
            const float slotHeight = slot.Size().y;
            // A negative margin is counted from where the text would just fit against the opposite
            // edge. In a slot of 800 with text 200 high, a top of -50 becomes 550; with a bottom
            // margin of 50 the bubble is then exactly 200 high. Only one side is resolved, the top
            // first, and the result stays in the passage's block.
            if (m.top < 0) {
                m.top += slotHeight - preferred;
            } else if (m.bottom < 0) {
                m.bottom += slotHeight - preferred;
            }
        }
        // The margins must be resolved by now, since Inset takes them as plain distances from the
        // slot's edges. The padding then insets the text's element inside the bubble in the same
        // way.
        Inset(bubble, block->margin.top, block->margin.bottom, block->margin.left,
              block->margin.right);
        if (inner) {
            Inset(*inner, block->padding.top, block->padding.bottom, block->padding.left,
                  block->padding.right);
        }
        if (label) label->SetText(block->text);
    }

    if (!p.L_Animations.empty()) {
        if (auto* behaviour = slot.Get<Manager_Slot>()) {
            for (const auto& animation : p.L_Animations) behaviour->AddAnimation(animation);
        }
    }
}

// Stacks a top block, the options and a bottom block in a slot as high as the screen. The options
// are created first and their captions brought to one size afterwards, as that size depends on all
// of them.
void SlotBuilder::BuildChoiceSlot(Passage& p) {
    platform::Element* column = Column();
    if (!column) return;
    const int H = platform::Device::ScreenHeight();
    const float scale = Variables::canvasScale;

    platform::Element& slot = platform::Instantiate(*t_.choiceSlot, *column);
    slot.SetName(SlotName(p.id));
    SetHeight(slot, static_cast<float>(H) / scale);
    // A handle, because the click handlers below keep it and may run after the slot is destroyed.
    platform::Handle<Manager_Choice> choice = slot.Get<Manager_Choice>();
    if (auto* c = choice.Get()) {
        c->id = p.id;
        c->screen = ChoiceScreen();
        c->showShares =
            Manager_Choice::HasReaders(Variables::choicesPercent, p.id, episode_.IsPreview());
    }

    const std::size_t n = p.L_Choice.size();
    float unit, option, block;
    // `unit` is one percent of the usable height in canvas units. With four options, 2150 pixels,
    // canvasScale 2 and 80 percent: unit = 2000 / 2 / 100 = 10, an option is 200 and a block 100,
    // so 4 * 200 + 2 * 100 fills the 1000 units. Every count other than 3 and 4 takes the
    // two-option split.
    if (n == 4 || n == 3) {
        const float percent = n == 4 ? Variables::fourChoicePercent : Variables::threeChoicePercent;
        unit = static_cast<float>(H - 150) / scale / 100;
        option = n == 4 ? unit * percent * 0.25f : unit * percent / 3;
        block = unit * (100 - percent) * 0.5f;
    } else {
        unit = static_cast<float>(H - 120) / scale / 100;
        option = unit * Variables::twoChoicePercent * 0.5f;
        block = unit * (100 - Variables::twoChoicePercent) * 0.5f;
    }

    platform::Element& top = platform::Instantiate(*t_.choiceTop, slot);
    top.SetName(kChoiceTop);
    SetHeight(top, block);
    platform::Label* topLabel = top.GetInChildren<platform::Label>(true);
    if (topLabel) topLabel->SetText(EpisodeText("MakeChoice"));
    if (auto* c = choice.Get()) {
        c->label_Top = topLabel;
        if (platform::Element* art = top.Child(0)) {
            c->image_Label_Top = art->GetInChildren<platform::Image>(true);
        }
    }

    std::vector<platform::Label*> captions;
    for (std::size_t i = 0; i < n; ++i) {
        const Choice& o = p.L_Choice[i];
        const int index = static_cast<int>(i);
        platform::Element& element = platform::Instantiate(*t_.choice, slot);
        SetHeight(element, option);
        if (auto* button = element.GetInChildren<platform::Button>(true)) {
            // Copied into the handler, which outlives this call and must not refer to the passage.
            const std::string id = p.id;
            // Read at click time: the report sees the state from before this pick.
            button->AddClickHandler([choice, id, index] {
                Manager_Episode* m = Manager_Episode::instance();
                const Episode* e = m ? m->CurrentEpisode() : nullptr;
                if (m && e && m->hooks.logUserChoice) {
                    const auto* c = choice.Get();
                    m->hooks.logUserChoice(id, index, c && c->alreadyChoice, e->currentChoiceIndex);
                }
            });
            // Must stay after the reporting handler, which reads alreadyChoice and
            // currentChoiceIndex as they were before HighlightChoice acts on the pick.
            button->AddClickHandler([choice, index, target = o.target] {
                if (auto* c = choice.Get()) c->HighlightChoice(index, target);
            });
        }
        // Stays null when the option has no background or its picture is missing, and the caption
        // then keeps the template's colour.
        platform::PicturePtr card;
        if (platform::Element* content = element.Child(0)) {
            if (o.background && o.background->name) {
                platform::Element* art = PlacePicture(
                    *t_.background, *content, *o.background->name, "background - " + p.id,
                    o.background->scale, o.background->position, "Background name : ");
                if (auto* image = art ? art->GetInChildren<platform::Image>(true) : nullptr) {
                    card = image->picture;
                }
            }
            AddEntities(o.L_Entities, *content, p.id);
        }

        platform::Element& caption = platform::Instantiate(*t_.labelChoice, element);
        platform::Label* label = caption.GetInChildren<platform::Label>(true);
        if (label) {
            if (card) label->color = DarkPicture(*card) ? kLight : kInk;  // as on bubbles
            if (auto v = Vertical(o.vAlign)) {
                label->SetAlignment(HAlign::Left, *v == VAlign::Middle ? VAlign::Midline : *v);
            }
            label->SetText(o.text);
            captions.push_back(label);
        }
        // Without a margin the caption keeps the rectangle of its template.
        if (o.margin) {
            Inset(caption, o.margin->top, o.margin->bottom, o.margin->left, o.margin->right);
        }

        platform::Element& share = platform::Instantiate(*t_.choicePercent, element);
        if (auto* shareLabel = share.GetInChildren<platform::Label>(true)) {
            shareLabel->SetText(
                Manager_Choice::ShareText(p.id, i, episode_.IsPreview(), ReaderLanguage()));
        }
        // Options are registered in the order of L_Choice, the same order in which the index given
        // to HighlightChoice counts.
        if (auto* c = choice.Get()) c->AddChoice(element, share);
    }

    // Every caption at the size of the one that had to shrink most.
    float smallest = std::numeric_limits<float>::infinity();
    // The layout is forced before the size is read, so that it reflects the text and rectangle
    // just set. Sizes of 40, 32 and 36 cap all three at 32; `smallest` carries over between passes
    // and can only fall. With no captions nothing is capped, so the infinite start value is not
    // used.
    for (int pass = 0; pass < kCaptionPasses; ++pass) {
        for (auto* label : captions) {
            label->ForceLayout();
            smallest = std::min(smallest, label->CurrentFontSize());
        }
        for (auto* label : captions) label->SetMaxFontSize(smallest);
    }

    platform::Element& bottom = platform::Instantiate(*t_.choiceBottom, slot);
    bottom.SetName(kChoiceBottom);
    // The same height as the top block, which keeps the options in the middle of the slot.
    SetHeight(bottom, block);
    if (auto* c = choice.Get()) c->element_LabelContinu = bottom.Child(0);
    if (auto* label = bottom.GetInChildren<platform::Label>(true)) {
        label->SetText(EpisodeText("BottomChoice"));
    }
}

void SlotBuilder::BuildEndPanel(const Passage& p) {
    platform::Element* column = Column();
    if (!column) return;
    platform::Element& panel = platform::Instantiate(*t_.end, *column);
    panel.SetName(SlotName(p.id));
    platform::Element* next = panel.Child(0);
    platform::Element* other = panel.Child(1);
    // For this one episode the second button is hidden and its caption is not set; the rest of the
    // panel is built as usual.
    const bool hideOther = Variables::idCurrentSeason == "1" && Variables::idCurrentEpisode == "21";
    if (hideOther && other) other->SetShown(false);

    auto& hooks = episode_.hooks;
    const std::optional<std::string> idNext =
        hooks.nextEpisodeId ? hooks.nextEpisodeId() : std::nullopt;
    if (next) {
        if (auto* button = next->GetInChildren<platform::Button>(true)) {
            // Which handler the button gets is settled now, and an empty id counts as no next
            // episode. The id itself is asked for again on the click, and an empty string is
            // passed on if there is none by then.
            if (idNext && !idNext->empty()) {
                button->AddClickHandler([] {
                    Manager_Episode* m = Manager_Episode::instance();
                    if (!m || !m->hooks.checkPopupBeforeNext) return;
                    // The idNext of the moment of the click.
                    const auto id =
                        m->hooks.nextEpisodeId ? m->hooks.nextEpisodeId() : std::nullopt;
                    m->hooks.checkPopupBeforeNext(id.value_or(""));
                });
            } else {
                button->AddClickHandler([] {
                    Manager_Episode* m = Manager_Episode::instance();
                    if (m && m->hooks.showNoNextOff) m->hooks.showNoNextOff();
                });
            }
        }
        if (platform::Element* caption = next->Child(1)) {
            if (auto* label = caption->GetInChildren<platform::Label>(true)) {
                label->SetText(EpisodeText("NextEpisode"));
            }
        }
    }
    if (other) {
        if (auto* button = other->GetInChildren<platform::Button>(true)) {
            button->AddClickHandler([] {
                Manager_Episode* m = Manager_Episode::instance();
                if (m && m->hooks.onClickOther) m->hooks.onClickOther();
            });
        }
        if (!hideOther) {
            if (auto* label = other->GetInChildren<platform::Label>(true)) {
                label->SetText(EpisodeText("OtherSerie"));
            }
        }
    }
}

void SlotBuilder::AddEndSpacer(const Passage& p) {
    const int H = platform::Device::ScreenHeight();
    if (p.slotHeight >= H) return;
    // What the screen has left after the last slot, the end panel and two gaps. With 2000 pixels,
    // canvasScale 2, a last slot of 300 and spacing 20: 1000 - (300 + 513.94 + 40) = 146.06 units.
    AddSpacer(static_cast<float>(H) / Variables::canvasScale -
              ((episode_.lastSlotHeight + kEndPanelHeight) + 2 * Spacing()));
}

void SlotBuilder::AddDeadEndSpacer(int32_t slotHeight) {
    const int H = platform::Device::ScreenHeight();
    if (slotHeight >= H) return;
    AddSpacer((static_cast<float>((H / 2) - (slotHeight / 2)) - Spacing()) /
              Variables::canvasScale);
}

void SlotBuilder::ShowErrorPanel(const std::string& passageId) {
    std::string text = EpisodeText("MissingPassage");
    // The built-in English sentence stands in when the episode texts give nothing, so the panel
    // still says why the episode stopped; the passage's id follows in quotes.
    if (text.empty()) text = "This episode cannot go on: it lacks the passage";
    errorPanel_.Show(text + " \"" + passageId + "\"");
}

// Does nothing once the panel is gone. The label and the button are optional: without them the
// panel is still shown.
void SlotBuilder::ErrorPanel::Show(const std::string& text) const {
    platform::Element* shown = panel.Get();
    if (!shown) return;
    if (auto* l = label.Get()) l->SetText(text);
    if (auto* b = button.Get()) {
        if (auto* caption = b->element().GetInChildren<platform::Label>(true)) {
            const std::string back = EpisodeText("BackToLobby");
            caption->SetText(back.empty() ? "Back to the lobby" : back);
        }
        // The panel can be shown more than once; without this, handlers would pile up and one
        // click would call onClickHome several times.
        b->RemoveAllClickHandlers();
        b->AddClickHandler([] {
            Manager_Episode* m = Manager_Episode::instance();
            if (m && m->hooks.onClickHome) m->hooks.onClickHome();
        });
    }
    shown->SetShown(true);
    // The last sibling is drawn over the others; a panel without a parent gets index 0.
    shown->SetSiblingIndex(shown->parent() ? shown->parent()->childCount() - 1 : 0);
}

}  // namespace morvane
