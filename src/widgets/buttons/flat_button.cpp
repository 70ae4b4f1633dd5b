/*
 * A Qt push button that paints itself with Windows-style drawing calls. paintEvent turns Qt's
 * down, focus and enabled states into a DRAWITEMSTRUCT, and DrawItem paints background, border,
 * icon and caption onto an offscreen image that is then copied to the widget. Hover is set from
 * mouse moves, and EndHover clears it on leave, focus loss, deactivation and disabling. The style
 * given at construction decides in PreSubclassWindow whether the button is a check box or the
 * default button. For check boxes, checked_ and Qt's checked state are kept equal in both
 * directions. Icons passed in belong to the button and are destroyed when replaced or on
 * destruction.
 */
#include "widgets/buttons/flat_button.h"

#include <QMouseEvent>
#include <QPainter>

using namespace gdi;

namespace {

// Builds a same-sized icon from `icon` pixel by pixel, keeping black and the source's mask.
HICON MakeFilteredIcon(HICON icon, COLORREF (*filter)(COLORREF)) {
  // Fails with NULL_ICON when the source icon cannot be read.
  ICONINFO info;
  if (!GetIconInfo(icon, &info)) return NULL_ICON;
  // The size is taken as twice the hotspot: a hotspot of (8, 8) gives a 16 by 16 copy, the same
  // rule SetIcons uses.
  const int width = static_cast<int>(info.xHotspot * 2);
  const int height = static_cast<int>(info.yHotspot * 2);
  std::unique_ptr<CDC> sourceDC = CDC::CreateCompatibleDC(nullptr);
  std::unique_ptr<CDC> targetDC = CDC::CreateCompatibleDC(nullptr);
  std::unique_ptr<CBitmap> bitmap = CBitmap::CreateCompatibleBitmap(width, height);
  // If any drawing context or bitmap cannot be made, no icon is built.
  if (!sourceDC || !targetDC || !bitmap) return NULL_ICON;

  // The old selections are kept so they can be put back once the pixels are copied.
  CBitmap* oldSource = sourceDC->SelectObject(info.hbmColor.get());
  CBitmap* oldTarget = targetDC->SelectObject(bitmap.get());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const COLORREF pixel = sourceDC->GetPixel(x, y);
      // Pure black (0) is copied unchanged, so dark outlines survive the filter; every other pixel
      // is passed through it.
      targetDC->SetPixel(x, y, pixel == 0 ? pixel : filter(pixel));
    }
  }
  // Putting the old objects back frees both bitmaps from the drawing contexts before the new icon
  // is built from them.
  sourceDC->SelectObject(oldSource);
  targetDC->SelectObject(oldTarget);

  ICONINFO made;
  made.fIcon = TRUE;
  made.xHotspot = info.xHotspot;
  made.yHotspot = info.yHotspot;
  // The source mask moves into the new icon, so the copy keeps the original's transparent parts.
  made.hbmMask = std::move(info.hbmMask);
  made.hbmColor = std::move(bitmap);
  return CreateIconIndirect(made);
}

COLORREF GrayOf(COLORREF color) {
  // Weighted luminance: pure red (255, 0, 0) gives 0.299 × 255 = 76.2, truncated to gray level 76.
  const int level = static_cast<int>(0.299 * GetRValue(color) + 0.587 * GetGValue(color) +
                                     0.114 * GetBValue(color));
  return RGB(level, level, level);
}

// A factor of 0.25 keeps three quarters of each channel, so 200 becomes 150.
COLORREF DarkOf(COLORREF color) { return CFlatButton::DimColor(color, 0.25); }

}  // namespace

CFlatButton::CFlatButton(const QString& caption, QWidget* parent, DWORD style)
    : QPushButton(caption, parent), windowStyle_(style) {
  // Colours and the pressed offset are set without repainting, before the button is first painted.
  ResetColors(FALSE);
  SetPressedStyle(kPressedDiagonal, FALSE);
  // Hover tracking needs the moves of a pointer without a button held, as Windows sends them.
  setMouseTracking(true);
  // Clicks go to OnClicked, which flips checked_ for check-box buttons.
  connect(this, &QAbstractButton::clicked, this, [this] { OnClicked(); });
  // Qt's checked state (what a screen reader sees) may also be changed from outside, for
  // example by an accessibility toggle action.
  connect(this, &QAbstractButton::toggled, this, [this](bool on) {
    // SetChecked updates checked_ before it calls setChecked, so the toggled signal that call
    // raises matches checked_ and causes no second repaint.
    if (checkBox_ && checked_ != int{on}) {
      checked_ = on;
      update();
    }
  });
  // The control exists from construction on, so it is taken over at once.
  PreSubclassWindow();
}

// Destroys the icons the button owns.
CFlatButton::~CFlatButton() { ReleaseImages(); }

// ---- setters ----------------------------------------------------------------------------------

int CFlatButton::SetIcons(HICON activeIcon, HICON idleIcon) {
  // The old icons are destroyed even when the new active icon is null; the button is then left
  // with no icon.
  ReleaseImages();
  if (activeIcon == NULL_ICON) {
    update();
    return kOk;
  }
  // The button owns each icon from here on; its size is twice its hotspot.
  const auto store = [this](IconEntry& entry, HICON icon) {
    entry.icon = icon;
    ICONINFO info;
    if (!GetIconInfo(icon, &info)) {
      ReleaseImages();
      return false;
    }
    entry.width = info.xHotspot * 2;
    entry.height = info.yHotspot * 2;
    return true;
  };
  if (!store(icons_[kActiveIcon], activeIcon)) return kInvalidIcon;
  if (idleIcon != NULL_ICON) {
    // These sentinel values ask for an idle icon derived from the active one; the derived icon is
    // new and owned like any other.
    if (idleIcon == kDarkIdleIcon) {
      idleIcon = MakeDarkIcon(activeIcon);
    } else if (idleIcon == kGrayIdleIcon) {
      idleIcon = MakeGrayIcon(activeIcon);
    }
    if (!store(icons_[kIdleIcon], idleIcon)) return kInvalidIcon;
  }
  update();
  return kOk;
}

int CFlatButton::SetIconsFromResources(UINT activeId, int width, int height, UINT idleId,
                                       int idleWidth, int idleHeight) {
  const HICON active = LoadIconResource(activeId, width, height);
  HICON idle = NULL_ICON;
  // The sentinel ids are passed on unchanged as HICON values so SetIcons derives the idle icon; an
  // id of 0 means no idle icon.
  if (idleId == static_cast<UINT>(kDarkIdleIcon) || idleId == static_cast<UINT>(kGrayIdleIcon)) {
    idle = HICON{idleId};
  } else if (idleId != 0) {
    idle = LoadIconResource(idleId, idleWidth, idleHeight);
  }
  return SetIcons(active, idle);
}

int CFlatButton::SetImageAlignment(BYTE newAlign, BOOL repaint) {
  // Values above kImageOverlap are rejected and align_ is left as it was.
  if (newAlign > kImageOverlap) return kAlignmentOutOfRange;
  align_ = static_cast<ImageAlignment>(newAlign);
  if (repaint) update();
  return kOk;
}

// The pressed offset moves the image and the caption of a push button while it is held: (1, 1) for
// diagonal, (0, 2) for down. Other styles leave it unchanged.
int CFlatButton::SetPressedStyle(BYTE style, BOOL repaint) {
  switch (style) {
    case kPressedDiagonal:
      pressedOffset_ = {1, 1};
      break;
    case kPressedDown:
      pressedOffset_ = {0, 2};
      break;
    default:
      return kPressedStyleOutOfRange;
  }
  if (repaint) update();
  return kOk;
}

int CFlatButton::SetChecked(int check, BOOL repaint) {
  if (checkBox_) {
    // Any nonzero value counts as checked. On a button that is not a check box the call does
    // nothing but still returns kOk.
    checked_ = check != 0 ? 1 : 0;
    // Qt's state is only set when it differs, so toggled fires only on a real change.
    if (QAbstractButton::isChecked() != (checked_ != 0)) QAbstractButton::setChecked(checked_ != 0);
    if (repaint) update();
  }
  return kOk;
}

int CFlatButton::ResetColors(BOOL repaint) {
  // All three looks, hot, idle and focused, get the system face and text colours.
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const COLORREF text = GetSysColor(COLOR_BTNTEXT);
  colors_[kHotBackground] = face;
  colors_[kHotText] = text;
  colors_[kIdleBackground] = face;
  colors_[kIdleText] = text;
  colors_[kFocusBackground] = face;
  colors_[kFocusText] = text;
  if (repaint) update();
  return kOk;
}

SIZE CFlatButton::GetIconSize(IconSlot slot) const {
  return {static_cast<LONG>(icons_[slot].width), static_cast<LONG>(icons_[slot].height)};
}

// Each slot is reset to an empty entry, so GetIconSize reports 0 by 0 afterwards.
void CFlatButton::ReleaseImages() {
  for (IconEntry& entry : icons_) {
    if (entry.icon != NULL_ICON) DestroyIcon(entry.icon);
    entry = IconEntry{};
  }
}

// ---- icons ------------------------------------------------------------------------------------

HICON CFlatButton::MakeGrayIcon(HICON icon) { return MakeFilteredIcon(icon, GrayOf); }

HICON CFlatButton::MakeDarkIcon(HICON icon) { return MakeFilteredIcon(icon, DarkOf); }

COLORREF CFlatButton::DimColor(COLORREF color, double factor) {
  // A factor outside (0, 1], or NaN, fails this test and leaves the colour unchanged; a factor of
  // 1 gives black.
  if (!(factor > 0.0 && factor <= 1.0)) return color;
  // The result is truncated: a channel of 201 with factor 0.25 gives 150.75, stored as 150.
  const auto dim = [factor](int c) { return static_cast<int>(c - c * factor); };
  return RGB(dim(GetRValue(color)), dim(GetGValue(color)), dim(GetBValue(color)));
}

// ---- drawing ----------------------------------------------------------------------------------

void CFlatButton::DrawItem(DRAWITEMSTRUCT* drawItem) {
  CDC* dc = drawItem->hDC;
  const UINT state = drawItem->itemState;
  // A check box looks pressed while it is checked as well as while it is held down.
  drawnPressed_ =
      checkBox_ ? ((state & ODS_SELECTED) != 0 || checked_) : (state & ODS_SELECTED) != 0;
  focused_ = (state & ODS_FOCUS) != 0;
  disabled_ = (state & ODS_DISABLED) != 0;

  dc->SetBkMode(TRANSPARENT);
  const RECT itemRect = drawItem->rcItem;
  DrawBackground(dc, &itemRect);
  DrawBorder(dc, &itemRect);

  const QString caption = text();
  RECT captionRect = itemRect;
  const BOOL hasCaption = !caption.isEmpty();
  // The icon is placed first because PlaceImage shrinks captionRect to leave room for it.
  if (icons_[kActiveIcon].icon != NULL_ICON) {
    DrawIconImage(dc, hasCaption, &itemRect, &captionRect, drawnPressed_, disabled_);
  }
  if (hasCaption) DrawCaption(dc, caption, &itemRect, &captionRect, drawnPressed_, disabled_);
}

DWORD CFlatButton::DrawBackground(CDC* dc, const RECT* rect) {
  COLORREF color = colors_[kIdleBackground];
  // Hover and pressed share the hot background; the focus colour applies only when neither holds.
  if (hover_ || drawnPressed_) {
    color = colors_[kHotBackground];
  } else if (focused_) {
    color = colors_[kFocusBackground];
  }
  dc->FillRect(*rect, CBrush(color));
  return 0;
}

DWORD CFlatButton::DrawBorder(CDC* dc, const RECT* rect) {
  // Sunken edges while pressed, raised edges on hover, and no border otherwise: this is what keeps
  // the button flat.
  if (drawnPressed_) {
    dc->Draw3dRect(*rect, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
  } else if (hover_) {
    dc->Draw3dRect(*rect, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
  }
  return 0;
}

void CFlatButton::PlaceImage(BOOL hasCaption, const RECT* itemRect, RECT* captionRect,
                             BOOL isPressed, DWORD imageWidth, DWORD imageHeight,
                             RECT* imageRect) const {
  const int w = static_cast<int>(imageWidth);
  const int h = static_cast<int>(imageHeight);
  *imageRect = *itemRect;
  // Example for kImageLeft with a caption: with w = 16 and imageOrigin_.x = 4, the image starts 4
  // pixels in and the caption starts 20 pixels in.
  switch (align_) {
    case kImageLeft:
      if (!hasCaption) {
        imageRect->left += (imageRect->Width() - w) / 2;
      } else {
        imageRect->left += imageOrigin_.x;
        captionRect->left += w + imageOrigin_.x;
      }
      imageRect->top += (imageRect->Height() - h) / 2;
      break;
    case kImageAbove:
      imageRect->left += (imageRect->Width() - w) / 2;
      if (!hasCaption) {
        imageRect->top += (imageRect->Height() - h) / 2;
      } else {
        // With a caption, the image's top is set to imageOrigin_.y itself, not offset from the
        // item's top, and the caption starts h lower.
        imageRect->top = imageOrigin_.y;
        captionRect->top += h;
      }
      break;
    case kImageRight:
      if (!hasCaption) {
        imageRect->left += (imageRect->Width() - w) / 2;
      } else {
        // Example: a 100-wide button with w = 16 and origin x = 4 puts the image at 80 and the
        // caption from 4 to 80.
        captionRect->right = captionRect->Width() - w - imageOrigin_.x;
        captionRect->left = imageOrigin_.x;
        imageRect->left = width() - w - imageOrigin_.x;
        imageRect->top += (imageRect->Height() - h) / 2;
      }
      break;
    // The image keeps the item's top-left corner and the caption is drawn over it.
    default:  // kImageOverlap
      break;
  }
  // Check-box buttons do not shift; their sunken border alone shows the pressed look.
  if (isPressed && !checkBox_) imageRect->OffsetRect(pressedOffset_.x, pressedOffset_.y);
}

void CFlatButton::DrawIconImage(CDC* dc, BOOL hasCaption, const RECT* itemRect, RECT* captionRect,
                                BOOL isPressed, BOOL isDisabled) {
  // isPressed here already includes checked_. A check box shows the active icon only when pressed
  // or checked, a push button also on hover. Without an idle icon the active icon is always used.
  const bool active = checkBox_ ? isPressed != 0 : (isPressed || hover_);
  const IconEntry& shown =
      icons_[active || icons_[kIdleIcon].icon == NULL_ICON ? kActiveIcon : kIdleIcon];
  RECT imageRect;
  PlaceImage(hasCaption, itemRect, captionRect, isPressed, shown.width, shown.height, &imageRect);
  // DSS_DISABLED makes the system draw the icon in its disabled look.
  dc->DrawState({imageRect.left, imageRect.top},
                {static_cast<LONG>(shown.width), static_cast<LONG>(shown.height)}, shown.icon,
                (isDisabled ? DSS_DISABLED : DSS_NORMAL) | DST_ICON, nullptr);
}

void CFlatButton::DrawBitmapImage(CDC*, BOOL, const RECT*, RECT*, BOOL, BOOL) {}

void CFlatButton::DrawCaption(CDC* dc, const QString& text, const RECT* /*itemRect*/,
                              RECT* captionRect, BOOL isPressed, BOOL isDisabled) {
  // The caption moves by the same pressed offset as the image.
  if (isPressed && !checkBox_) captionRect->OffsetRect(pressedOffset_.x, pressedOffset_.y);

  // Measure, then centre the text block in what is left of the face.
  const RECT area = *captionRect;
  // DT_CALCRECT only measures: it shrinks captionRect to the wrapped text. The offset that follows
  // centres it, so a 60-wide text in a 100-wide area moves right by 20.
  dc->DrawText(text, captionRect, DT_WORDBREAK | DT_CENTER | DT_CALCRECT);
  captionRect->OffsetRect((area.Width() - captionRect->Width()) / 2,
                          (area.Height() - captionRect->Height()) / 2);
  dc->SetBkMode(TRANSPARENT);

  if (isDisabled) {
    // Disabled text is drawn twice, a highlight copy one pixel down and right, then the shadow
    // copy on top, for an engraved look that ignores colors_.
    captionRect->OffsetRect(1, 1);
    dc->SetTextColor(GetSysColor(COLOR_3DHILIGHT));
    dc->DrawText(text, captionRect, DT_WORDBREAK | DT_CENTER);
    captionRect->OffsetRect(-1, -1);
    dc->SetTextColor(GetSysColor(COLOR_3DSHADOW));
    dc->DrawText(text, captionRect, DT_WORDBREAK | DT_CENTER);
    return;
  }
  if (hover_ || isPressed) {
    dc->SetTextColor(colors_[kHotText]);
    dc->SetBkColor(colors_[kHotBackground]);
  } else if (focused_) {
    dc->SetTextColor(colors_[kFocusText]);
    dc->SetBkColor(colors_[kFocusBackground]);
  } else {
    dc->SetTextColor(colors_[kIdleText]);
    dc->SetBkColor(colors_[kIdleBackground]);
  }
  dc->DrawText(text, captionRect, DT_WORDBREAK | DT_CENTER);
}

// ---- window messages --------------------------------------------------------------------------

void CFlatButton::PreSubclassWindow() {
  const DWORD style = windowStyle_;
  // The type comes from the style's type bits. Any style with the BS_CHECKBOX bit set makes a
  // check box, and a default push button is recorded and then treated as a plain push button.
  buttonType_ = style & BS_TYPEMASK;
  if (style & BS_CHECKBOX) checkBox_ = true;
  if (buttonType_ == BS_DEFPUSHBUTTON) {
    defaultButton_ = true;
    buttonType_ = BS_PUSHBUTTON;
  }
  // The type bits are replaced by owner-draw, and the other style bits are kept.
  windowStyle_ = (style & ~BS_TYPEMASK) | BS_OWNERDRAW;
  setCheckable(checkBox_);
  setDefault(defaultButton_);
}

void CFlatButton::EndHover() {
  // Repaints only when hover actually ends.
  if (!hover_) return;
  hover_ = false;
  update();
}

void CFlatButton::OnKillFocus() { EndHover(); }

void CFlatButton::OnMouseMove(UINT flags, POINT point) {
  // A press that started elsewhere does not light the button up.
  if ((flags & MK_LBUTTON) && !hover_) return;
  // While the button holds the mouse, moves arrive from outside it too.
  if (rect().contains(point.x, point.y)) {
    if (!hover_) {
      hover_ = true;
      update();
    }
  } else {
    EndHover();
  }
}

long CFlatButton::OnMouseLeave() {
  EndHover();
  return 0;
}

void CFlatButton::OnSysColorChange() { ResetColors(TRUE); }

BOOL CFlatButton::OnClicked() {
  // A click takes the focus. A check box is toggled without a repaint and then redrawn once.
  setFocus(Qt::OtherFocusReason);
  if (checkBox_) {
    SetChecked(!checked_, FALSE);
    update();
  }
  return FALSE;
}

void CFlatButton::OnActivate(UINT state) {
  // Deactivating the window drops the hover look.
  if (state == WA_INACTIVE) EndHover();
}

void CFlatButton::OnEnable(BOOL enable) {
  if (enable) return;
  // The focus goes on to the dialog's next tab stop after this button (wrapping around), or
  // to the dialog itself when there is none, whoever held it before.
  QWidget* dialog = window();
  // A button that is its own window has no dialog to pass the focus to.
  if (dialog == this) return;
  QWidget* next = nullptr;
  // The walk stops when the focus chain returns to this button. Only enabled, visible tab stops
  // inside the dialog qualify.
  for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
    if (w != dialog && dialog->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) &&
        w->isEnabled() && w->isVisibleTo(dialog)) {
      next = w;
      break;
    }
  }
  (next ? next : dialog)->setFocus(Qt::TabFocusReason);
  EndHover();
}

void CFlatButton::OnCancelMode() { EndHover(); }

UINT CFlatButton::GetDlgCode() const {
  // Tells dialog code whether this is the default button.
  return DLGC_BUTTON | (defaultButton_ ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
}

// The null brush leaves the face to DrawBackground.
CBrush CFlatButton::CtlColor() const { return CBrush::Null(); }

// Only BS_DEFPUSHBUTTON and BS_PUSHBUTTON change default-ness; other types keep it.
long CFlatButton::SetButtonStyle(DWORD style, BOOL redraw) {
  const DWORD type = style & BS_TYPEMASK;
  if (type == BS_DEFPUSHBUTTON) {
    defaultButton_ = true;
  } else if (type == BS_PUSHBUTTON) {
    defaultButton_ = false;
  }
  setDefault(defaultButton_);
  // The high word is kept and the low word is replaced with owner-draw added: 0x50010000 with
  // style BS_DEFPUSHBUTTON (1) becomes 0x5001000B.
  windowStyle_ = (windowStyle_ & 0xFFFF0000u) | (((style & ~BS_TYPEMASK) | BS_OWNERDRAW) & 0xFFFFu);
  if (redraw) update();
  return 0;
}

long CFlatButton::OnSetCheck(UINT check) {
  // The indeterminate state counts as checked.
  SetChecked(check == BST_CHECKED || check == BST_INDETERMINATE ? 1 : 0, TRUE);
  return 0;
}

void CFlatButton::EnsureToolTip() {
  // Runs once: later calls return at once, so the settings are made before the first event only.
  if (toolTipCtrl_.created) return;
  toolTipCtrl_.created = true;
  toolTipCtrl_.active = false;
  toolTipCtrl_.maxTipWidth = 400;
}

// ---- Qt events --------------------------------------------------------------------------------

bool CFlatButton::event(QEvent* e) {
  EnsureToolTip();
  // A double click acts as a second single click.
  if (e->type() == QEvent::MouseButtonDblClick) {
    auto* me = static_cast<QMouseEvent*>(e);
    if (me->button() == Qt::LeftButton) {
      // The double click is sent on as a press, so the release after it clicks again; the press's
      // accepted state is copied back.
      QMouseEvent press(QEvent::MouseButtonPress, me->position(), me->scenePosition(),
                        me->globalPosition(), me->button(), me->buttons(), me->modifiers(),
                        me->pointingDevice());
      const bool handled = QPushButton::event(&press);
      e->setAccepted(press.isAccepted());
      return handled;
    }
  }
  return QPushButton::event(e);
}

void CFlatButton::paintEvent(QPaintEvent*) {
  // An image that cannot be made, such as one of zero size, means nothing is painted.
  QImage face(size(), QImage::Format_ARGB32_Premultiplied);
  if (face.isNull()) return;
  face.fill(Qt::transparent);
  CDC dc(&face);
  dc.SelectObject(font());

  DRAWITEMSTRUCT drawItem;
  drawItem.CtlType = ODT_BUTTON;
  drawItem.itemAction = ODA_DRAWENTIRE;
  // The Qt states are mapped onto the owner-draw flags that DrawItem reads.
  drawItem.itemState = (isDown() ? ODS_SELECTED : 0) | (hasFocus() ? ODS_FOCUS : 0) |
                       (isEnabled() ? 0 : ODS_DISABLED);
  drawItem.hwndItem = this;
  drawItem.hDC = &dc;
  drawItem.rcItem = {0, 0, width(), height()};
  DrawItem(&drawItem);

  QPainter painter(this);
  painter.drawImage(0, 0, face);
  // The textured faces hide the focus colours: a dotted frame inside the edge, as a standard
  // push button shows it, tells the keyboard user where Space and Enter go.
  if (hasFocus() && isEnabled()) {
    // On an 80 by 24 button the dotted frame runs from corner (3, 3) to (75, 19).
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
    painter.drawRect(rect().adjusted(3, 3, -4, -4));
  }
}

void CFlatButton::mouseMoveEvent(QMouseEvent* e) {
  // The base handler runs first so Qt's press tracking carries on; the left-button flag then keeps
  // a press begun elsewhere from lighting the button.
  QPushButton::mouseMoveEvent(e);
  const QPoint point = e->position().toPoint();
  OnMouseMove((e->buttons() & Qt::LeftButton) ? MK_LBUTTON : 0, {point.x(), point.y()});
  e->accept();
}

void CFlatButton::leaveEvent(QEvent* e) {
  QPushButton::leaveEvent(e);
  // Leaving the widget ends hover.
  OnMouseLeave();
}

void CFlatButton::focusOutEvent(QFocusEvent* e) {
  QPushButton::focusOutEvent(e);
  // Losing focus ends hover.
  OnKillFocus();
}

void CFlatButton::changeEvent(QEvent* e) {
  QPushButton::changeEvent(e);
  switch (e->type()) {
    case QEvent::EnabledChange: {
      // Only the button's own enabling is its WM_ENABLE; a disabled parent greys it without.
      const bool ownEnabled = !testAttribute(Qt::WA_ForceDisabled);
      if (ownEnabled != windowEnabled_) {
        windowEnabled_ = ownEnabled;
        OnEnable(ownEnabled);
      } else if (!isEnabled()) {
        // Greyed by a disabled parent: only the hover look is dropped.
        EndHover();
      }
      break;
    }
    case QEvent::ActivationChange:
      // The new activation state is passed on as a WM_ACTIVATE-style state.
      OnActivate(isActiveWindow() ? WA_ACTIVE : WA_INACTIVE);
      break;
    case QEvent::PaletteChange:
      // A palette change resets all six colours to the system ones and repaints.
      OnSysColorChange();
      break;
    default:
      break;
  }
}
