/*
 * Shows the modal form that registers a printer and hands its answer to an awaiting caller.
 * showCreateImpressoraDialog creates the overlay, attaches a state object that fills its panel,
 * and suspends until the overlay finishes. Presses and device-list updates change the state's
 * fields first, and syncPicker() then redraws the picker from them, so the fields, not the
 * widgets, decide what is picked. On success submit() writes the request into a slot shared with
 * the coroutine before it finishes the overlay, and the coroutine reads that slot once it resumes.
 */
#include "features/impressoras/presentation/create_impressora_dialog.h"

#include <memory>

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "features/impressoras/application/usb_device_providers.h"
#include "platform/cells/widget_binding.h"
#include "platform/text/text.h"
#include "services/usb/usb_identifier.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/form_field.h"
#include "shared/widgets/keyed_rows.h"
#include "shared/widgets/modal_overlay.h"
#include "shared/widgets/snackbar_host.h"

namespace impressoras {

using theme::AppTheme;
using theme::AppTypography;
using widgets::FormField;
using widgets::ModalOverlay;

namespace {

constexpr int kDialogWidth = 460;
constexpr int kSideMargin = 24;

QLabel* makeLabel(const QString& value, const theme::TextStyle& style, const char* name) {
  auto* label = new QLabel(value);
  label->setObjectName(QLatin1String(name));
  label->setWordWrap(true);
  style.applyTo(label);
  return label;
}

// An on/off switch: a rounded track with a round thumb, accent while on.
class ToggleSwitch : public QAbstractButton {
 public:
  explicit ToggleSwitch(QWidget* parent = nullptr) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(40, 22);
  }
  QSize sizeHint() const override { return {40, 22}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel comes off each side so that the one-pixel outline falls inside the widget: 40
    // by 22 becomes 39 by 21, and a radius of half that height, 10.5, gives fully round ends.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(isChecked() ? Qt::NoPen : QPen(AppTheme::color(AppTheme::line), 1));
    painter.setBrush(isChecked() ? AppTheme::color(AppTheme::accent) : AppTheme::color(AppTheme::page));
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // In the 40 by 22 switch, on gives a 16-pixel thumb at x = 40 - 16 - 3 = 21, y = 3; off gives
    // a 14-pixel thumb at x = 4, y = 4.
    const qreal d = isChecked() ? 16 : 14;
    const qreal y = (height() - d) / 2;
    const qreal x = isChecked() ? width() - d - 3 : 4;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? AppTheme::color(AppTheme::onAccent) : AppTheme::color(AppTheme::muted));
    painter.drawEllipse(QRectF(x, y, d, d));
  }
};

// The round mark of a device row: a ring, with a filled centre when the row is the picked one.
class RadioMark : public QWidget {
 public:
  RadioMark() {
    setFixedSize(18, 18);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setChecked(bool checked) {
    // syncPicker() sends every row its state on each sync, changed or not, so an equal value must
    // not cost a repaint.
    if (checked_ == checked) return;
    checked_ = checked;
    update();
  }
  bool isChecked() const { return checked_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ring = AppTheme::color(checked_ ? AppTheme::accent : AppTheme::muted);
    // Disabling the row disables this child as well; the faded colour then serves both the ring
    // and the centre.
    if (!isEnabled()) ring.setAlphaF(0.38f);
    painter.setPen(QPen(ring, 2));
    painter.setBrush(Qt::NoBrush);
    // The 2-pixel pen straddles the circle's edge, so the ring spans 0 to 18, the whole widget.
    // Its inner edge lies at 2 and the filled centre starts at 5, which leaves a 3-pixel gap.
    painter.drawEllipse(QRectF(1, 1, 16, 16));
    if (checked_) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(ring);
      painter.drawEllipse(QRectF(5, 5, 8, 8));
    }
  }

 private:
  bool checked_ = false;
};

// One connected device: the mark, its label and its identifier beneath. A press picks it while enabled.
class DeviceRow : public QFrame {
 public:
  explicit DeviceRow(const usb::UsbDevice& device) : id_(device.id) {
    setObjectName(QStringLiteral("usbDeviceRow"));
    setProperty("deviceId", device.id);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground, true);
    // The rules name the row's object name because a bare declaration would also apply to the
    // child labels.
    setStyleSheet(
        QStringLiteral("#usbDeviceRow { border-radius: 8px; background: transparent; }"
                       "#usbDeviceRow:hover { background: rgba(24, 26, 23, 15); }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(12);
    mark_ = new RadioMark;
    row->addWidget(mark_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    label_ = makeLabel(device.label, AppTypography::textTheme().bodyLarge, "usbDeviceLabel");
    texts->addWidget(label_);
    texts->addWidget(
        makeLabel(device.id, AppTypography::monoFont(AppTheme::color(AppTheme::muted), 11), "usbDeviceId"));
    row->addLayout(texts, 1);
  }
  const QString& id() const { return id_; }
  void setOnPick(std::function<void(const QString&)> onPick) { onPick_ = std::move(onPick); }
  // Refreshes a kept row. The identifier is left alone because rows are keyed by it: a device with
  // another id gets another row. This method hides QWidget::update(), so a plain repaint of a
  // DeviceRow needs the qualified name.
  void update(const usb::UsbDevice& device, bool picked, bool enabled) {
    label_->setText(device.label);
    mark_->setChecked(picked);
    setEnabled(enabled);
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
  bool isPicked() const { return mark_->isChecked(); }

 protected:
  // Qt sends the release to the widget that took the press even when the pointer has left it, so
  // the rect test lets the user cancel by dragging off the row. The base call after the callback
  // still uses this row, so onPick_ must not delete it.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled()) {
      if (onPick_) onPick_(id_);
    }
    QFrame::mouseReleaseEvent(event);
  }

 private:
  QString id_;
  std::function<void(const QString&)> onPick_;
  RadioMark* mark_;
  QLabel* label_;
};

// A scroll area as tall as its content at the dialog's width, so the dialog grows with it and scrolls only
// when the window is too low.
class FitScrollArea : public QScrollArea {
 public:
  explicit FitScrollArea(int contentWidth) : contentWidth_(contentWidth) {}
  // The height is asked for a fixed width because wrapped labels need more lines the narrower they
  // are. The frame counts at top and bottom; the dialog sets NoFrame, so there it adds nothing.
  QSize sizeHint() const override {
    QWidget* content = widget();
    if (!content) return QScrollArea::sizeHint();
    const int h =
        content->hasHeightForWidth() ? content->heightForWidth(contentWidth_) : content->sizeHint().height();
    return {contentWidth_, h + 2 * frameWidth()};
  }
  // The layout may squeeze the area down to a height of 80, far below its hint; from there on the
  // content scrolls.
  QSize minimumSizeHint() const override { return {contentWidth_, 80}; }

 private:
  int contentWidth_;
};

// The dialog's state: the three fields, the picked device and the manual-entry flag. Its widgets live in the
// overlay's panel and go with it when the dialog closes.
class CreateImpressoraDialogState : public QObject {
 public:
  // The overlay is the QObject parent and so the owner of this object: nothing else may delete it.
  CreateImpressoraDialogState(ModalOverlay* overlay, cells::Container& container,
                              std::shared_ptr<std::optional<CreateImpressoraRequest>> result)
      : QObject(overlay), overlay_(overlay), result_(std::move(result)) {
    auto* column = new QVBoxLayout(overlay->panel());
    column->setContentsMargins(0, 22, 0, 16);
    column->setSpacing(0);

    auto* title =
        makeLabel(QStringLiteral("Nova impressora"), AppTypography::textTheme().headlineSmall, "dialogTitle");
    title->setContentsMargins(kSideMargin, 0, kSideMargin, 12);
    column->addWidget(title);

    auto* scroll = new FitScrollArea(kDialogWidth - 2 * kSideMargin);
    scroll->setObjectName(QStringLiteral("createImpressoraScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }"));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("createImpressoraContent"));
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(kSideMargin, 0, kSideMargin, 4);
    body->setSpacing(0);
    body->addWidget(makeLabel(
        QStringLiteral("Selecione o dispositivo USB da impressora. Se ela não aparecer, use o cadastro "
                       "manual com o identificador VID:PID (ex.: 0x2D84:0x7589)."),
        AppTypography::sansFont(AppTheme::color(AppTheme::muted), 13), "createImpressoraIntro"));
    body->addSpacing(12);

    // Device area: a thin bar while the first list is awaited, the failure sentence, or the picker.
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("usbDevicesProgress"));
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(2);
    progress_->setStyleSheet(
        QStringLiteral("QProgressBar { border: none; background: %1; }"
                       "QProgressBar::chunk { background: %2; }")
            .arg(AppTheme::color(AppTheme::line).name(), AppTheme::color(AppTheme::accent).name()));
    body->addWidget(progress_);
    // A widget rather than layout spacing, so that showDevices() can hide the gap together with
    // the bar.
    progressGap_ = new QWidget;
    progressGap_->setFixedHeight(12);
    body->addWidget(progressGap_);
    devicesError_ =
        makeLabel(QStringLiteral("Não foi possível listar dispositivos USB."),
                  AppTypography::sansFont(AppTheme::color(AppTheme::error), 13), "usbDevicesError");
    body->addWidget(devicesError_);

    picker_ = new QWidget;
    picker_->setObjectName(QStringLiteral("UsbDevicePicker"));
    auto* pickerColumn = new QVBoxLayout(picker_);
    pickerColumn->setContentsMargins(0, 0, 0, 0);
    pickerColumn->setSpacing(0);
    pickerColumn->addWidget(makeLabel(QStringLiteral("Dispositivo USB"),
                                      AppTypography::textTheme().titleMedium, "usbPickerHeading"));
    pickerColumn->addSpacing(8);
    noDevices_ = makeLabel(
        QStringLiteral("Nenhum dispositivo USB detectado no momento. Conecte a impressora ou informe o "
                       "identificador manualmente."),
        AppTypography::sansFont(AppTheme::color(AppTheme::muted), 13), "usbNoDevices");
    pickerColumn->addWidget(noDevices_);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(2);
    pickerColumn->addLayout(rows_);
    pickerColumn->addSpacing(6);

    auto* switchRow = new QHBoxLayout;
    switchRow->setContentsMargins(0, 4, 0, 4);
    auto* switchLabel = makeLabel(QStringLiteral("Informar identificador manualmente"),
                                  AppTypography::textTheme().bodyLarge, "manualSwitchLabel");
    switchRow->addWidget(switchLabel, 1);
    manualSwitch_ = new ToggleSwitch;
    manualSwitch_->setObjectName(QStringLiteral("manualSwitch"));
    manualSwitch_->setAccessibleName(switchLabel->text());
    switchRow->addWidget(manualSwitch_, 0, Qt::AlignVCenter);
    pickerColumn->addLayout(switchRow);

    manualField_ = new FormField(QStringLiteral("Identificador USB"), QStringLiteral("0x0A5F:0x0120"));
    manualField_->setObjectName(QStringLiteral("manualIdentifierField"));
    AppTheme::setRole(manualField_->lineEdit(), "code");
    // The gap above belongs to the field itself, so it disappears with the field when manual entry
    // is off.
    manualField_->setContentsMargins(0, 8, 0, 0);
    pickerColumn->addWidget(manualField_);
    body->addWidget(picker_);

    body->addSpacing(16);
    nome_ = new FormField(QStringLiteral("Nome"), QStringLiteral("Ex.: Zebra balcão 1"));
    nome_->setObjectName(QStringLiteral("nomeField"));
    body->addWidget(nome_);
    body->addSpacing(12);
    modelo_ = new FormField(QStringLiteral("Modelo"), QStringLiteral("Ex.: GK420d"));
    modelo_->setObjectName(QStringLiteral("modeloField"));
    body->addWidget(modelo_);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(kSideMargin, 16, kSideMargin, 0);
    actions->setSpacing(8);
    actions->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"));
    cancel->setObjectName(QStringLiteral("cancelCreateImpressora"));
    AppTheme::setButtonVariant(cancel, AppTheme::ButtonVariant::Text);
    auto* submit = new QPushButton(QStringLiteral("Cadastrar"));
    submit->setObjectName(QStringLiteral("submitCreateImpressora"));
    AppTheme::setButtonVariant(submit, AppTheme::ButtonVariant::Filled);
    actions->addWidget(cancel);
    actions->addWidget(submit);
    column->addLayout(actions);

    connect(cancel, &QPushButton::clicked, overlay, [overlay] { overlay->finish(ModalOverlay::Rejected); });
    // The qualified call is needed: inside the lambda the plain name would find the local button,
    // not the method.
    connect(submit, &QPushButton::clicked, this, [this] { this->submit(); });
    for (FormField* field : {nome_, modelo_, manualField_}) {
      connect(field->lineEdit(), &QLineEdit::returnPressed, this, [this] { this->submit(); });
    }
    connect(manualSwitch_, &QAbstractButton::toggled, this, [this](bool on) { setManual(on); });
    // Content that grows or shrinks (a device plugged in, the manual field) resizes the dialog.
    content->installEventFilter(this);
    // eventFilter() reads scroll_, so it has to be set before the event loop delivers the
    // content's first LayoutRequest.
    scroll_ = scroll;

    // Watching starts only after the widgets are built, because showDevices() touches the bar, the
    // error sentence and the picker.
    cells::watch(this, container, connectedUsbDevicesProvider,
                 [this](const cells::AsyncValue<usb::UsbDeviceList>& state) { showDevices(state); });
    // Gives the picker its first state without relying on the watch having called back by now.
    syncPicker();
    nome_->lineEdit()->setFocus();
  }

 protected:
  // The scroll area's hint is computed from its content, but the outer column keeps the hint it
  // has cached until updateGeometry() is called. The event is only observed here and still reaches
  // the content.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::LayoutRequest && watched == scroll_->widget()) scroll_->updateGeometry();
    return QObject::eventFilter(watched, event);
  }

 private:
  // The failure sentence and the picker exclude each other, while the bar can stand above the
  // picker, so the manual switch is usable during loading. A state that holds no value counts as
  // an empty list.
  void showDevices(const cells::AsyncValue<usb::UsbDeviceList>& state) {
    progress_->setVisible(state.isLoading());
    progressGap_->setVisible(state.isLoading());
    devicesError_->setVisible(state.hasError());
    picker_->setVisible(!state.hasError());
    devices_ = state.valueOr({});
    syncPicker();
  }

  void pick(const QString& id) {
    // The rows are disabled in manual mode anyway; this guard keeps the rule that a pick and
    // manual entry never hold together.
    if (manual_) return;
    pickedId_ = id;
    syncPicker();
  }

  // Switching to manual drops the pick, and switching back does not restore it: a device has to be
  // picked again. Typed text is only hidden, not cleared. Focus comes after syncPicker(), which
  // makes the field visible.
  void setManual(bool on) {
    manual_ = on;
    if (on) pickedId_.reset();
    syncPicker();
    if (on) manualField_->lineEdit()->setFocus();
  }

  // The picker from the state: rows by device id, in the list's order.
  void syncPicker() {
    const QList<DeviceRow*> rows = deviceRows_.sync(
        devices_, [](const usb::UsbDevice& device) { return device.id; },
        [this](const usb::UsbDevice& device) {
          auto* row = new DeviceRow(device);
          row->setOnPick([this](const QString& id) { pick(id); });
          return row;
        },
        [this](DeviceRow* row, const usb::UsbDevice& device) {
          // An unset pickedId_ equals no id, so without a pick no row is marked. In manual mode
          // every row is unmarked and disabled.
          row->update(device, !manual_ && pickedId_ == device.id, !manual_);
        });
    keyedrows::placeAtTop(rows_, rows);
    noDevices_->setVisible(devices_.isEmpty());
    {
      // Without the block, a change made here would emit toggled and run setManual(), which calls
      // this method again.
      const QSignalBlocker block(manualSwitch_);
      manualSwitch_->setChecked(manual_);
    }
    manualField_->setVisible(manual_);
  }

  void submit() {
    const QString nome = text::trim(nome_->text());
    const QString modelo = text::trim(modelo_->text());
    // The source follows manual_, so text left in a hidden manual field is not used. With the
    // switch off and nothing picked, the identifier is empty and the next check returns without a
    // message.
    const QString identifier = manual_ ? text::trim(manualField_->text()) : pickedId_.value_or(QString());
    if (nome.isEmpty() || modelo.isEmpty() || identifier.isEmpty()) return;
    // Used only as a check: the request carries the trimmed text, not the normalised result.
    if (!usb::normalizeUsbIdentifier(identifier)) {
      widgets::showSnackbar(overlay_, impressoras::invalidIdentifier);
      return;
    }
    *result_ = CreateImpressoraRequest{nome, modelo, identifier};
    // Finishing lets the coroutine resume, so the slot has to be filled before this call.
    overlay_->finish(ModalOverlay::Accepted);
  }

  ModalOverlay* overlay_;
  // Shared with the coroutine, so the answer stays readable after the overlay and this object are
  // gone.
  std::shared_ptr<std::optional<CreateImpressoraRequest>> result_;
  usb::UsbDeviceList devices_;
  std::optional<QString> pickedId_;
  bool manual_ = false;
  // Deleted at once: a pick only marks a row, it never removes one.
  widgets::KeyedRows<DeviceRow> deviceRows_{widgets::KeyedRows<DeviceRow>::Retire::Now};
  QProgressBar* progress_;
  QWidget* progressGap_;
  QLabel* devicesError_;
  QWidget* picker_;
  QLabel* noDevices_;
  QVBoxLayout* rows_;
  QAbstractButton* manualSwitch_;
  FormField* manualField_;
  FormField* nome_;
  FormField* modelo_;
  QScrollArea* scroll_;
};

}  // namespace

QCoro::Task<std::optional<CreateImpressoraRequest>> showCreateImpressoraDialog(QWidget* parent,
                                                                               cells::Container& container) {
  auto result = std::make_shared<std::optional<CreateImpressoraRequest>>();
  auto* overlay = new ModalOverlay(parent, ModalOverlay::Placement::Center, kDialogWidth);
  overlay->setObjectName(QStringLiteral("CreateImpressoraDialog"));
  new CreateImpressoraDialogState(overlay, container, result);
  const int code = co_await overlay->exec();
  if (code != ModalOverlay::Accepted) co_return std::nullopt;
  // submit() fills the slot before it finishes with Accepted, so a request is present here. The
  // overlay is not touched after the await.
  co_return *result;
}

}  // namespace impressoras
