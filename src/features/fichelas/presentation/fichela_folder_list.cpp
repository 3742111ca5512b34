#include "features/fichelas/presentation/fichela_folder_list.h"

#include <utility>

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>

#include "features/fichelas/presentation/fichela_row_delegate.h"
#include "features/fichelas/presentation/fichela_row_geometry.h"
#include "features/fichelas/presentation/print_actions_pill.h"
#include "features/templates/application/template_providers.h"

namespace fichelas {

using namespace rowgeometry;

namespace {

using Kind = FichelaRowsModel::Kind;

}  // namespace

FichelasFolderList::FichelasFolderList(cells::Container& container, QWidget* parent)
    : QListView(parent), container_(container) {
  setObjectName(QStringLiteral("FichelasFolderList"));
  // The theme's plain list: the page colour, no frame.
  setProperty("role", "plainList");
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setUniformItemSizes(false);
  setResizeMode(QListView::Adjust);
  setLayoutMode(QListView::SinglePass);
  setBatchSize(kBatchRows);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setTabKeyNavigation(false);
  setAutoScroll(false);

  model_ = new FichelaRowsModel(this);
  delegate_ = new FichelaRowDelegate(this);
  setItemDelegate(delegate_);
  setModel(model_);

  ringTimer_.setInterval(33);
  connect(&ringTimer_, &QTimer::timeout, this, [this] { animateRing(); });
}

FichelasFolderList::~FichelasFolderList() {
  // The subscriptions call into the model; end them before it goes.
  templateSubscriptions_.clear();
}

void FichelasFolderList::setContent(std::shared_ptr<const FichelaListIndex> index,
                                    QList<VisibleFolder> folders, const QStringList& tags,
                                    const std::optional<QString>& selectedTag,
                                    const QList<int>& changedItems) {
  const bool newIndex = &model_->listIndex() != index.get();
  const bool tagChange = model_->selectedTag() != selectedTag;
  // The row at the top keeps its place on screen when rows above it come or go.
  const QPersistentModelIndex top = indexAt(QPoint(1, 1));
  const int topOffset = top.isValid() ? visualRect(top).top() : 0;
  const int rowsBefore = model_->rowCount();
  bool heightsChanged = false;
  if (!newIndex) heightsChanged = delegate_->remeasure(*index, changedItems);
  const FichelaRowsModel::Change change =
      model_->setContent(std::move(index), std::move(folders), tags, selectedTag, changedItems);
  subscribeTemplates();
  // Items changed in their rows at their heights: those rows are repainted, nothing is laid out again.
  if (change == FichelaRowsModel::Change::Rows ||
      (change == FichelaRowsModel::Change::Items && heightsChanged)) {
    // Row heights may have changed: lay out now, not on a later turn of the event loop.
    scheduleDelayedItemsLayout();
    executeDelayedItemsLayout();
    if (top.isValid() && rowsBefore > 0) {
      verticalScrollBar()->setValue(verticalScrollBar()->value() + visualRect(top).top() - topOffset);
    }
    // What was under the pointer may have moved.
    setHover({}, {});
  }
  if (tagChange) viewport()->update();
}

void FichelasFolderList::setRowState(bool selectionMode, const QSet<QString>& selectedIds,
                                     const std::optional<QString>& printingId) {
  const bool modeChange = model_->selectionMode() != selectionMode;
  model_->setRowState(selectionMode, selectedIds, printingId);
  const int padding = selectionMode ? 84 : 24;
  if (delegate_->bottomPadding() != padding) {
    delegate_->setBottomPadding(padding);
    scheduleDelayedItemsLayout();
    executeDelayedItemsLayout();
  }
  if (modeChange) {
    keyPart_ = {};
    setHover({}, {});
  }
  if (printingId && !ringTimer_.isActive()) ringTimer_.start();
  viewport()->update();
}

void FichelasFolderList::subscribeTemplates() {
  for (const VisibleFolder& folder : model_->folders()) {
    const QString& id = folder.templateId;
    if (templateSubscriptions_.count(id)) continue;
    // The first time the screen needs a template, its entry is read again, so the header shows the template
    // as stored now; later opens of the folder share that read.
    container_.invalidate(templates::templateProvider(id));
    templateSubscriptions_.emplace(
        id, container_.listen(
                templates::templateProvider(id),
                [this, id](const cells::AsyncValue<std::optional<templates::LabelTemplate>>& state) {
                  model_->setTemplate(id, state.hasValue() ? state.value() : std::nullopt);
                },
                cells::ListenOptions{true}));
  }
}

void FichelasFolderList::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                     const QList<int>& roles) {
  // A changed row is repainted; heights are laid out again only where the list asks for it (setContent),
  // not for every header whose template arrives.
  QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void FichelasFolderList::doItemsLayout() {
  // Laying out tens of thousands of rows takes a frame or more: a hidden list (a screen being built, given
  // its style, put in its place) lays them out once, when it is shown at its width.
  if (model_ && !isVisible() && model_->rowCount() >= kLayoutWhenShownFrom) {
    scheduleDelayedItemsLayout();
    return;
  }
  // A long list seen from its top is laid out a batch of rows at a time, the first at once and the rest on
  // the following turns of the event loop, so that no frame waits for all of them. Scrolled down, the rows
  // on screen (and the place kept for them) need the whole layout now.
  const bool batched = model_ && model_->rowCount() >= kBatchedLayoutFrom && verticalScrollBar()->value() == 0;
  setLayoutMode(batched ? QListView::Batched : QListView::SinglePass);
  QListView::doItemsLayout();
  setLayoutMode(QListView::SinglePass);
}

void FichelasFolderList::updateGeometries() {
  QListView::updateGeometries();
  verticalScrollBar()->setSingleStep(24);
  verticalScrollBar()->setPageStep(qMax(24, viewport()->height() - 48));
}

QRect FichelasFolderList::partRect(const QModelIndex& index, PartRef part) const {
  if (!index.isValid()) return {};
  const QRect row = visualRect(index);
  if (row.isEmpty()) return {};
  const RowGeometry g =
      geometryOf(*model_, index.row(), QRect(row.left(), row.top(), viewport()->width(), row.height()));
  const FichelaRowsModel::Row& r = model_->row(index.row());
  if (r.kind == Kind::Fichela && model_->selectionMode() && part.part != RowPart::Check &&
      part.part != RowPart::Tag && part.part != RowPart::Name)
    return {};
  return rectOf(g, part);
}

std::pair<QModelIndex, PartRef> FichelasFolderList::partAt(const QPoint& point) const {
  const QModelIndex index = indexAt(point);
  if (!index.isValid()) return {};
  const QRect row = visualRect(index);
  const RowGeometry g =
      geometryOf(*model_, index.row(), QRect(row.left(), row.top(), viewport()->width(), row.height()));
  const FichelaRowsModel::Row& r = model_->row(index.row());
  for (const ChipPlace& chip : g.chips)
    if (chip.rect.contains(point)) return {index, PartRef{RowPart::Tag, chip.tag}};
  if (r.kind == Kind::Tags) return {index, {}};
  if (r.kind == Kind::Header)
    return {index, g.content.contains(point) ? PartRef{RowPart::Header} : PartRef{}};
  if (!g.content.contains(point)) return {index, {}};
  // In selection mode the whole row is the check box.
  if (model_->selectionMode()) return {index, PartRef{RowPart::Check}};
  if (g.edit.contains(point)) return {index, PartRef{RowPart::Edit}};
  if (g.duplicate.contains(point)) return {index, PartRef{RowPart::Duplicate}};
  if (g.remove.contains(point)) return {index, PartRef{RowPart::Delete}};
  if (const PillPart pill = g.pill.partAt(point); pill != PillPart::None)
    return {index, PartRef{rowPartOf(pill)}};
  if (g.name.contains(point)) return {index, PartRef{RowPart::Name}};
  return {index, {}};
}

bool FichelasFolderList::isPartEnabled(const QModelIndex& index, PartRef part) const {
  if (!index.isValid() || part.part == RowPart::None || part.part == RowPart::Name) return false;
  const FichelaRowsModel::Row& r = model_->row(index.row());
  if (r.kind == Kind::Fichela && isPillPart(part.part))
    return !model_->isPrinting(model_->itemOf(r).fichela.id);
  return true;
}

QString FichelasFolderList::toolTipAt(const QPoint& point) const {
  const auto [index, part] = partAt(point);
  if (!index.isValid()) return {};
  const FichelaRowsModel::Row& r = model_->row(index.row());
  const Metrics& m = metrics();
  const QRect row = visualRect(index);
  const RowGeometry g =
      geometryOf(*model_, index.row(), QRect(row.left(), row.top(), viewport()->width(), row.height()));
  switch (part.part) {
    case RowPart::Edit:
      return QStringLiteral("Editar");
    case RowPart::Duplicate:
      return QStringLiteral("Duplicar");
    case RowPart::Delete:
      return QStringLiteral("Excluir");
    case RowPart::Tag: {
      const QStringList& tags = r.kind == Kind::Tags ? model_->filterTags() : model_->itemOf(r).fichela.tags;
      for (const ChipPlace& chip : g.chips)
        if (chip.tag == part.tag && chip.elided) return tags[part.tag];
      return {};
    }
    case RowPart::Header: {
      const QString title = model_->folderTitle(r.folder);
      if (g.title.contains(point) && QFontMetrics(m.title).horizontalAdvance(title) > g.title.width())
        return title;
      return {};
    }
    default:
      break;
  }
  if (isPillPart(part.part)) return pillToolTip(pillPartOf(part.part));
  if (r.kind == Kind::Fichela && g.name.contains(point)) {
    const QString& nome = model_->itemOf(r).fichela.nome;
    if (QFontMetrics(m.name).horizontalAdvance(nome) > g.name.width()) return nome;
  }
  return {};
}

QStringList FichelasFolderList::folderIds() const {
  QStringList out;
  for (const VisibleFolder& f : model_->folders()) out << f.templateId;
  return out;
}

QStringList FichelasFolderList::rowIds(const QString& templateId) const {
  QStringList out;
  for (int i = 0; i < model_->rowCount(); ++i) {
    const FichelaRowsModel::Row& r = model_->row(i);
    if (r.kind == Kind::Fichela && model_->folders()[r.folder].templateId == templateId)
      out << model_->itemOf(r).fichela.id;
  }
  return out;
}

// ---- pointer

bool FichelasFolderList::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::ToolTip: {
      auto* help = static_cast<QHelpEvent*>(event);
      const QString text = toolTipAt(help->pos());
      if (text.isEmpty()) {
        QToolTip::hideText();
      } else {
        const auto [index, part] = partAt(help->pos());
        QRect area = partRect(index, part);
        if (area.isEmpty()) area = QRect(help->pos(), QSize(1, 1));
        // As rich text, so that a long name wraps instead of running off the screen.
        QToolTip::showText(help->globalPos(),
                           QStringLiteral("<p>") + text.toHtmlEscaped() + QStringLiteral("</p>"), viewport(),
                           area);
      }
      return true;
    }
    case QEvent::Leave:
      setHover({}, {});
      break;
    default:
      break;
  }
  return QListView::viewportEvent(event);
}

void FichelasFolderList::scrollContentsBy(int dx, int dy) {
  QListView::scrollContentsBy(dx, dy);
  // The rows moved under a still pointer (the wheel, the keyboard): what it is over now.
  const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
  if (viewport()->rect().contains(pointer) && viewport()->underMouse()) {
    const auto [index, part] = partAt(pointer);
    setHover(index, part);
  } else {
    setHover({}, {});
  }
}

void FichelasFolderList::setHover(const QModelIndex& index, PartRef part) {
  if (hoverIndex_ == index && hoverPart_ == part) return;
  const QModelIndex old = hoverIndex_;
  hoverIndex_ = index;
  hoverPart_ = part;
  repaintRow(old);
  repaintRow(index);
  const bool hand = isPartEnabled(index, part);
  viewport()->setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void FichelasFolderList::repaintRow(const QModelIndex& index) {
  if (index.isValid()) viewport()->update(visualRect(index).adjusted(0, -1, 0, 1));
}

void FichelasFolderList::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  const auto [index, part] = partAt(event->position().toPoint());
  setFocus(Qt::MouseFocusReason);
  keyboardFocus_ = false;
  keyPart_ = {};
  if (index.isValid()) selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  const QModelIndex old = pressIndex_;
  pressIndex_ = isPartEnabled(index, part) ? index : QModelIndex();
  pressPart_ = isPartEnabled(index, part) ? part : PartRef{};
  repaintRow(old);
  repaintRow(index);
  event->accept();
}

void FichelasFolderList::mouseReleaseEvent(QMouseEvent* event) {
  const auto [index, part] = partAt(event->position().toPoint());
  const QPersistentModelIndex pressed = pressIndex_;
  const PartRef pressedPart = pressPart_;
  pressIndex_ = QModelIndex();
  pressPart_ = {};
  repaintRow(pressed);
  event->accept();
  if (event->button() == Qt::LeftButton && pressed.isValid() && pressed == index && pressedPart == part)
    activate(index, part);
}

void FichelasFolderList::mouseDoubleClickEvent(QMouseEvent* event) {
  mousePressEvent(event);
  // The second click of a double click on a print control is part of the first: one print. A deliberate
  // second press comes as a press of its own (later, or elsewhere) and prints again.
  if (pressIndex_.isValid() && isPillPart(pressPart_.part) && pressPart_.part != RowPart::More) {
    const QModelIndex row = pressIndex_;
    pressIndex_ = QModelIndex();
    pressPart_ = {};
    repaintRow(row);
  }
}

void FichelasFolderList::mouseMoveEvent(QMouseEvent* event) {
  const auto [index, part] = partAt(event->position().toPoint());
  setHover(index, part);
  event->accept();
}

// ---- keyboard

QList<PartRef> FichelasFolderList::keyParts(const QModelIndex& index) const {
  QList<PartRef> parts;
  if (!index.isValid()) return parts;
  const FichelaRowsModel::Row& r = model_->row(index.row());
  if (r.kind == Kind::Header) return parts;
  if (r.kind == Kind::Tags) {
    for (int i = 0; i < model_->filterTags().size(); ++i) parts << PartRef{RowPart::Tag, i};
    return parts;
  }
  const FichelaListItem& item = model_->itemOf(r);
  if (model_->selectionMode()) parts << PartRef{RowPart::Check};
  for (int i = 0; i < item.fichela.tags.size(); ++i) {
    if (item.fichela.tags.indexOf(item.fichela.tags[i]) == i) parts << PartRef{RowPart::Tag, i};
  }
  if (!model_->selectionMode()) {
    for (const RowPart p : {RowPart::Edit, RowPart::Duplicate, RowPart::Delete, RowPart::PrintOne,
                            RowPart::Print5, RowPart::Print10, RowPart::Print20, RowPart::More})
      parts << PartRef{p};
  }
  return parts;
}

void FichelasFolderList::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  const int key = event->key();
  if (current.isValid() && event->modifiers() == Qt::NoModifier) {
    const FichelaRowsModel::Row& r = model_->row(current.row());
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
      keyboardFocus_ = true;
      if (r.kind == Kind::Header) {
        const QString templateId = model_->folders()[r.folder].templateId;
        if (model_->isExpanded(templateId) == (key == Qt::Key_Left))
          activate(current, PartRef{RowPart::Header});
      } else {
        const QList<PartRef> parts = keyParts(current);
        const int at = parts.indexOf(keyPart_);
        int next = key == Qt::Key_Right ? at + 1 : at - 1;
        if (at < 0 && key == Qt::Key_Left) next = static_cast<int>(parts.size()) - 1;
        keyPart_ = next >= 0 && next < parts.size() ? parts[next] : PartRef{};
        repaintRow(current);
      }
      event->accept();
      return;
    }
    // A space typed within a name being looked for (letters typed a moment ago moved to its row) goes on
    // with the search: names have spaces, and a space must not open whichever row the letters reached.
    if (key == Qt::Key_Space && typeAhead_.isValid() &&
        typeAhead_.elapsed() < QApplication::keyboardInputInterval()) {
      keyboardSearch(event->text());
      typeAhead_.start();
      event->accept();
      return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
      keyboardFocus_ = true;
      PartRef part = keyPart_;
      if (part.part == RowPart::None) {
        // The row's own action: open or close a folder, select in selection mode, else open the fichela.
        if (r.kind == Kind::Header) part = PartRef{RowPart::Header};
        if (r.kind == Kind::Fichela) part = PartRef{model_->selectionMode() ? RowPart::Check : RowPart::Edit};
      }
      if (isPartEnabled(current, part)) activate(current, part);
      event->accept();
      return;
    }
    if (key == Qt::Key_Escape && keyPart_.part != RowPart::None) {
      keyPart_ = {};
      repaintRow(current);
      event->accept();
      return;
    }
  }
  if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown ||
      key == Qt::Key_Home || key == Qt::Key_End) {
    keyboardFocus_ = true;
    if (!current.isValid() && model_->rowCount() > 0) {
      selectionModel()->setCurrentIndex(model_->index(0), QItemSelectionModel::NoUpdate);
      scrollTo(currentIndex());
      event->accept();
      return;
    }
    QListView::keyPressEvent(event);
    // The list does not follow the current row by itself (a press must not move the row under the
    // pointer); the keyboard's moves do.
    if (currentIndex().isValid()) scrollTo(currentIndex());
    return;
  }
  // Text moves to the row whose name starts with it (the view's type-ahead search).
  const bool typed = !event->text().isEmpty() && event->text().at(0).isPrint() &&
                     !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (typed) typeAhead_.start();
  QListView::keyPressEvent(event);
}

void FichelasFolderList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  keyPart_ = {};
  QListView::currentChanged(current, previous);
  repaintRow(previous);
  repaintRow(current);
}

void FichelasFolderList::focusInEvent(QFocusEvent* event) {
  QListView::focusInEvent(event);
  if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
    keyboardFocus_ = true;
    if (!currentIndex().isValid() && model_->rowCount() > 0)
      selectionModel()->setCurrentIndex(model_->index(0), QItemSelectionModel::NoUpdate);
  }
  repaintRow(currentIndex());
}

void FichelasFolderList::focusOutEvent(QFocusEvent* event) {
  QListView::focusOutEvent(event);
  repaintRow(currentIndex());
}

// ---- actions

void FichelasFolderList::activate(const QModelIndex& index, PartRef part) {
  if (!index.isValid() || !isPartEnabled(index, part)) return;
  const FichelaRowsModel::Row r = model_->row(index.row());
  if (r.kind == Kind::Header) {
    model_->toggleExpanded(model_->folders()[r.folder].templateId);
    scheduleDelayedItemsLayout();
    executeDelayedItemsLayout();
    setHover({}, {});
    return;
  }
  if (r.kind == Kind::Tags) {
    if (part.part == RowPart::Tag && onTagTap_) onTagTap_(model_->filterTags()[part.tag]);
    return;
  }
  // A copy: the callbacks may change the rows.
  const FichelaListItem item = model_->itemOf(r);
  switch (part.part) {
    case RowPart::Check:
      if (onToggleSelection_) onToggleSelection_(item.fichela.id);
      return;
    case RowPart::Tag:
      if (onTagTap_) onTagTap_(item.fichela.tags[part.tag]);
      return;
    case RowPart::Edit:
      if (onOpen_) onOpen_(item);
      return;
    case RowPart::Duplicate:
      if (onDuplicate_) onDuplicate_(item);
      return;
    case RowPart::Delete:
      if (onDelete_) onDelete_(item);
      return;
    case RowPart::More:
      openQuantityMenu(item.fichela.id);
      return;
    default:
      break;
  }
  if (const auto quantity = pillQuantity(pillPartOf(part.part)); quantity && onPrint_)
    onPrint_(item, *quantity);
}

void FichelasFolderList::openQuantityMenu(const QString& fichelaId) {
  // The menu outlives rows and even the list: it holds the fichela's id and a guarded pointer, and looks
  // the fichela up when a quantity is picked.
  QPointer<FichelasFolderList> self(this);
  MenuAnchor anchor = [self, fichelaId]() -> std::optional<QRect> {
    if (!self) return std::nullopt;
    const QRect rect = self->partRect(self->indexOfFichela(fichelaId), PartRef{RowPart::More});
    if (rect.isEmpty()) return std::nullopt;
    return rect;
  };
  showPrintQuantityMenu(viewport(), std::move(anchor), [self, fichelaId](std::int64_t quantity) {
    if (self) self->printById(fichelaId, quantity);
  });
}

void FichelasFolderList::printById(const QString& fichelaId, std::int64_t quantity) {
  // Gone from the list (deleted meanwhile, here or elsewhere): nothing to print.
  const int position = model_->listIndex().find(fichelaId);
  if (position < 0 || !onPrint_) return;
  const FichelaListItem item = model_->listIndex().items()[position];
  onPrint_(item, quantity);
}

void FichelasFolderList::animateRing() {
  // Only the rows on screen are looked at; the timer stops once no row prints.
  bool printing = false;
  const QModelIndex first = indexAt(QPoint(1, 0));
  for (int i = first.isValid() ? first.row() : 0; i < model_->rowCount(); ++i) {
    const QModelIndex index = model_->index(i);
    const QRect row = visualRect(index);
    if (row.top() > viewport()->height()) break;
    const FichelaRowsModel::Row& r = model_->row(i);
    if (r.kind != Kind::Fichela || !model_->isPrinting(model_->itemOf(r).fichela.id)) continue;
    printing = true;
    viewport()->update(partRect(index, PartRef{RowPart::PrintOne}));
  }
  ringAngle_ = (ringAngle_ + 16) % 360;
  if (!printing && !model_->hasPrinting()) ringTimer_.stop();
}

}  // namespace fichelas
