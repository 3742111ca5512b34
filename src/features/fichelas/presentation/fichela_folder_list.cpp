#include "features/fichelas/presentation/fichela_folder_list.h"

#include <algorithm>
#include <utility>

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QHash>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>

#include "features/fichelas/presentation/print_actions_pill.h"
#include "features/templates/application/template_providers.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/icons.h"

namespace fichelas {

namespace {

using Kind = FichelaRowsModel::Kind;

// Spacing of the list and its cards.
constexpr int kSide = 32;         // the list's space at left and right
constexpr int kTop = 16;          // above the first row
constexpr int kFolderGap = 12;    // after each folder
constexpr int kRadius = 12;       // the folder card's corners
constexpr int kRowPadLeft = 12;   // inside a fichela row
constexpr int kRowPadRight = 14;  //
constexpr int kRowPadV = 10;      //
constexpr int kRowGap = 10;       // between the row's columns
constexpr int kCheckWidth = 32;   // the check box, or the blank in its place
constexpr int kIconSize = 22;     // the document icon's box
constexpr int kButton = 30;       // edit, duplicate, delete
constexpr int kButtonGap = 2;     //
constexpr int kHeaderPadH = 16;
constexpr int kHeaderPadV = 12;
constexpr int kMinRowHeight = PrintPillGeometry::height + 2 * kRowPadV;

QColor withAlpha(QRgb rgb, double alpha) {
  QColor c = AppTheme::color(rgb);
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

// Fonts and their line heights, built on first use (they need the application's fonts).
struct Metrics {
  Metrics() {
    const TextTheme& t = AppTypography::textTheme();
    name = t.titleMedium.font();
    version = t.labelMedium.font();
    title = t.titleLarge.font();
    subtitle = t.labelMedium.font();
    tag = AppTypography::monoFont(std::nullopt, 10).font();
    caption = AppTypography::monoFont(std::nullopt, 11, 500).font();
    nameHeight = QFontMetrics(name).height();
    versionHeight = QFontMetrics(version).height();
    titleHeight = QFontMetrics(title).height();
    subtitleHeight = QFontMetrics(subtitle).height();
    captionHeight = QFontMetrics(caption).height();
    chipHeight = QFontMetrics(tag).height() + 4;
  }
  QFont name, version, title, subtitle, tag, caption;
  int nameHeight, versionHeight, titleHeight, subtitleHeight, captionHeight, chipHeight;
};

const Metrics& metrics() {
  static const Metrics m;
  return m;
}

// ---- tag chips

constexpr int kChipPadH = 6;
constexpr int kChipGapH = 6;
constexpr int kChipGapV = 4;

int tagTextWidth(const QString& tag) {
  static QHash<QString, int> widths;
  if (auto it = widths.constFind(tag); it != widths.constEnd()) return *it;
  if (widths.size() > 4096) widths.clear();
  static const QFontMetrics fm(metrics().tag);
  return *widths.insert(tag, fm.horizontalAdvance(tag));
}

struct ChipPlace {
  QRect rect;
  int tag;
  bool elided;
};

// Chips of `tags` flowing from `origin` within `width`; each tag once, in order. `height` gets the height.
QList<ChipPlace> flowChips(const QStringList& tags, const QPoint& origin, int width, int* height = nullptr) {
  QList<ChipPlace> out;
  const int h = metrics().chipHeight;
  int x = 0;
  int y = 0;
  for (int i = 0; i < tags.size(); ++i) {
    if (tags.indexOf(tags[i]) != i) continue;  // a repeated tag shows once
    int w = tagTextWidth(tags[i]) + 2 * kChipPadH;
    const bool elided = w > width;
    w = qMin(w, qMax(24, width));
    if (x > 0 && x + w > width) {
      x = 0;
      y += h + kChipGapV;
    }
    out.append(ChipPlace{QRect(origin.x() + x, origin.y() + y, w, h), i, elided});
    x += w + kChipGapH;
  }
  if (height) *height = out.isEmpty() ? 0 : y + h;
  return out;
}

int chipsHeight(const QStringList& tags, int width) {
  if (tags.isEmpty()) return 0;
  // Most rows fit on one line: add the widths before laying them out.
  int sum = 0;
  for (const QString& tag : tags) sum += tagTextWidth(tag) + 2 * kChipPadH + kChipGapH;
  if (sum - kChipGapH <= width) return metrics().chipHeight;
  int height = 0;
  flowChips(tags, QPoint(), width, &height);
  return height;
}

void paintChip(QPainter& painter, const QRect& rect, const QString& text, bool selected, bool hover,
               bool pressed, bool focus) {
  QColor fill = AppTheme::color(AppTheme::page);
  QColor border = AppTheme::color(AppTheme::line);
  QColor ink = AppTheme::color(AppTheme::muted);
  if (selected) {
    fill = withAlpha(AppTheme::accent, 0.12);
    border = AppTheme::color(AppTheme::accent);
    ink = QColor::fromRgba(0xFF7A2A0C);
  } else if (hover || pressed) {
    border = AppTheme::color(AppTheme::muted);
    if (pressed) fill = AppTheme::color(AppTheme::line);
  }
  painter.setPen(QPen(border, 1));
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  if (focus) {
    painter.setPen(QPen(AppTheme::color(AppTheme::ink), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect).adjusted(-1.5, -1.5, 1.5, 1.5), 5, 5);
  }
  painter.setPen(ink);
  painter.setFont(metrics().tag);
  const QRect textRect = rect.adjusted(kChipPadH, 0, -kChipPadH, 0);
  painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   painter.fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
}

// ---- rows

// Where everything of a row is, for a row rectangle as the view lays it out.
struct RowGeometry {
  QRect card;     // the folder card's outline as this row draws it (reaching past the row where it goes on)
  QRect content;  // the row's own area inside the card (hover and press fill)
  QRect divider;  // the hairline below the row, or empty
  // fichela rows
  QRect check, icon, name, version;
  QList<ChipPlace> chips;
  QRect edit, duplicate, remove;
  PrintPillGeometry pill;
  // headers
  QRect folderIcon, title, subtitle, chevron;
  // the tag section
  QRect caption;
};

bool isFirst(int row) { return row == 0; }

int cardLeft(const QRect& rect) { return rect.left() + kSide; }
int cardRight(const QRect& rect) { return rect.right() - kSide; }

int textColumnWidth(int rowWidth) {
  const int inner = rowWidth - 2 * kSide - 2;
  const int left = kRowPadLeft + kCheckWidth + kRowGap + kIconSize + kRowGap;
  const int right =
      kRowPadRight + PrintPillGeometry::width() + kButtonGap + 3 * kButton + 2 * kButtonGap + kRowGap;
  return qMax(40, inner - left - right);
}

int fichelaContentHeight(const FichelaListItem& item, int rowWidth) {
  const Metrics& m = metrics();
  int h = kRowPadV + m.nameHeight + 2 + m.versionHeight + kRowPadV;
  if (!item.fichela.tags.isEmpty()) h += 4 + chipsHeight(item.fichela.tags, textColumnWidth(rowWidth));
  return qMax(h, kMinRowHeight);
}

int headerContentHeight() {
  const Metrics& m = metrics();
  return 1 + kHeaderPadV + qMax(24, m.titleHeight + 1 + m.subtitleHeight) + kHeaderPadV;
}

RowGeometry geometryOf(const FichelaRowsModel& model, int row, const QRect& rect) {
  RowGeometry g;
  const FichelaRowsModel::Row& r = model.row(row);
  const Metrics& m = metrics();
  const int top = rect.top() + (isFirst(row) ? kTop : 0);
  const int left = cardLeft(rect);
  const int right = cardRight(rect);

  if (r.kind == Kind::Tags) {
    g.caption = QRect(left, top, right - left + 1, m.captionHeight);
    g.chips = flowChips(model.filterTags(), QPoint(left, g.caption.bottom() + 1 + 8), right - left + 1);
    return g;
  }

  if (r.kind == Kind::Header) {
    const int height = headerContentHeight();
    const bool open = !r.lastInFolder;
    g.card = QRect(left, top, right - left + 1, open ? rect.bottom() - top + 1 + 2 * kRadius : height + 1);
    g.content = QRect(left + 1, top + 1, right - left - 1, height - 1);
    if (open) g.divider = QRect(left + 1, top + height, right - left - 1, 1);
    const int textLeft = left + 1 + kHeaderPadH + 24 + 12;
    const int midY = top + height / 2;
    g.folderIcon = QRect(left + 1 + kHeaderPadH, midY - 12, 24, 24);
    g.chevron = QRect(right - kHeaderPadH - 20, midY - 10, 20, 20);
    const int textWidth = g.chevron.left() - 12 - textLeft;
    const int textTop = midY - (m.titleHeight + 1 + m.subtitleHeight) / 2;
    g.title = QRect(textLeft, textTop, textWidth, m.titleHeight);
    g.subtitle = QRect(textLeft, textTop + m.titleHeight + 1, textWidth, m.subtitleHeight);
    return g;
  }

  const FichelaListItem& item = model.itemOf(r);
  const int height = fichelaContentHeight(item, rect.width());
  g.card = QRect(left, rect.top() - 2 * kRadius, right - left + 1,
                 r.lastInFolder ? height + 2 * kRadius + 1 : rect.height() + 4 * kRadius);
  g.content = QRect(left + 1, top, right - left - 1, height);
  if (!r.lastInFolder)
    g.divider = QRect(left + 1 + kCheckWidth + 56, top + height, right - left - 57 - kCheckWidth, 1);

  const int x0 = left + 1 + kRowPadLeft;
  g.check = QRect(x0, top + kRowPadV, kCheckWidth, 22);
  g.icon = QRect(x0 + kCheckWidth + kRowGap, top + kRowPadV, kIconSize, kIconSize);
  const int textLeft = g.icon.right() + 1 + kRowGap;
  const int textWidth = textColumnWidth(rect.width());
  g.name = QRect(textLeft, top + kRowPadV, textWidth, m.nameHeight);
  g.version = QRect(textLeft, g.name.bottom() + 1 + 2, textWidth, m.versionHeight);
  if (!item.fichela.tags.isEmpty())
    g.chips = flowChips(item.fichela.tags, QPoint(textLeft, g.version.bottom() + 1 + 4), textWidth);

  const int midY = top + height / 2;
  const int pillLeft = right - 1 - kRowPadRight - PrintPillGeometry::width() + 1;
  g.pill = PrintPillGeometry::at(QPoint(pillLeft, midY - PrintPillGeometry::height / 2));
  g.remove = QRect(pillLeft - kButtonGap - kButton, midY - kButton / 2, kButton, kButton);
  g.duplicate = g.remove.translated(-(kButton + kButtonGap), 0);
  g.edit = g.duplicate.translated(-(kButton + kButtonGap), 0);
  return g;
}

// The pill's controls as parts of a row, both ways.
constexpr std::pair<RowPart, PillPart> kPillParts[] = {
    {RowPart::PrintOne, PillPart::PrintOne}, {RowPart::Print5, PillPart::Print5},
    {RowPart::Print10, PillPart::Print10},   {RowPart::Print20, PillPart::Print20},
    {RowPart::More, PillPart::More},
};

PillPart pillPartOf(RowPart part) {
  for (const auto& [row, pill] : kPillParts)
    if (row == part) return pill;
  return PillPart::None;
}

RowPart rowPartOf(PillPart part) {
  for (const auto& [row, pill] : kPillParts)
    if (pill == part) return row;
  return RowPart::None;
}

bool isPillPart(RowPart part) { return pillPartOf(part) != PillPart::None; }

QRect rectOf(const RowGeometry& g, PartRef part) {
  switch (part.part) {
    case RowPart::Header:
      return g.content;
    case RowPart::Check:
      return g.check;
    case RowPart::Name:
      return g.name;
    case RowPart::Tag:
      for (const ChipPlace& chip : g.chips)
        if (chip.tag == part.tag) return chip.rect;
      return {};
    case RowPart::Edit:
      return g.edit;
    case RowPart::Duplicate:
      return g.duplicate;
    case RowPart::Delete:
      return g.remove;
    default:
      return isPillPart(part.part) ? g.pill.rect(pillPartOf(part.part)) : QRect();
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------- model

FichelaRowsModel::FichelaRowsModel(QObject* parent) : QAbstractListModel(parent) {}

int FichelaRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

Qt::ItemFlags FichelaRowsModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QString FichelaRowsModel::folderTitle(int folder) const {
  const VisibleFolder& f = folders_[folder];
  if (auto it = templates_.find(f.templateId); it != templates_.end() && it->second) return it->second->nome;
  return f.templateName.value_or(QStringLiteral("Template"));
}

QString FichelaRowsModel::folderSubtitle(int folder) const {
  const VisibleFolder& f = folders_[folder];
  QString version = QStringLiteral("?");
  if (auto it = templates_.find(f.templateId); it != templates_.end() && it->second)
    version = QString::number(it->second->numeroVersaoAtual);
  return QString::number(f.items.size()) + QStringLiteral(" fichela(s) · template v") + version;
}

QVariant FichelaRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& r = row(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      if (r.kind == Kind::Tags) return QStringLiteral("FILTRAR POR TAG");
      if (r.kind == Kind::Header) return folderTitle(r.folder);
      return itemOf(r).fichela.nome;
    case KindRole:
      return static_cast<int>(r.kind);
    case IdRole:
      if (r.kind == Kind::Header) return folders_[r.folder].templateId;
      if (r.kind == Kind::Fichela) return itemOf(r).fichela.id;
      return {};
    case TemplateIdRole:
      return r.kind == Kind::Tags ? QVariant() : QVariant(folders_[r.folder].templateId);
    case VersionTextRole:
      if (r.kind != Kind::Fichela) return {};
      return QStringLiteral("v%1").arg(itemOf(r).fichela.numeroVersaoAtual);
    case SubtitleRole:
      return r.kind == Kind::Header ? QVariant(folderSubtitle(r.folder)) : QVariant();
    case TagsRole:
      if (r.kind == Kind::Tags) return tags_;
      if (r.kind == Kind::Fichela) return itemOf(r).fichela.tags;
      return {};
    case ExpandedRole:
      return r.kind == Kind::Header ? QVariant(isExpanded(folders_[r.folder].templateId)) : QVariant();
    case CheckedRole:
      return r.kind == Kind::Fichela ? QVariant(selectionMode_ && isSelected(itemOf(r).fichela.id))
                                     : QVariant();
    case PrintingRole:
      return r.kind == Kind::Fichela ? QVariant(isPrinting(itemOf(r).fichela.id)) : QVariant();
    default:
      return {};
  }
}

FichelaRowsModel::RowKey FichelaRowsModel::keyOf(const Row& r) const {
  switch (r.kind) {
    case Kind::Tags:
      return RowKey{r.kind, {}};
    case Kind::Header:
      return RowKey{r.kind, folders_[r.folder].templateId};
    case Kind::Fichela:
      return RowKey{r.kind, itemOf(r).fichela.id};
  }
  return {};
}

int FichelaRowsModel::rowOf(const RowKey& key) const {
  if (key.kind == Kind::Header) return headerRows_.value(key.id, -1);
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    const Row& r = rows_[static_cast<std::size_t>(i)];
    if (r.kind != key.kind) continue;
    if (r.kind == Kind::Tags || itemOf(r).fichela.id == key.id) return i;
  }
  return -1;
}

std::vector<FichelaRowsModel::Row> FichelaRowsModel::buildRows(const QList<VisibleFolder>& folders,
                                                               bool withTags) const {
  std::vector<Row> rows;
  std::size_t count = withTags ? 1 : 0;
  for (const VisibleFolder& f : folders) count += 1 + (isExpanded(f.templateId) ? f.items.size() : 0);
  rows.reserve(count);
  if (withTags) rows.push_back(Row{Kind::Tags});
  for (int fi = 0; fi < folders.size(); ++fi) {
    const VisibleFolder& f = folders[fi];
    const bool open = isExpanded(f.templateId);
    rows.push_back(Row{Kind::Header, fi, -1, !open});
    if (!open) continue;
    for (int k = 0; k < f.items.size(); ++k)
      rows.push_back(Row{Kind::Fichela, fi, f.items[k], k == f.items.size() - 1});
  }
  return rows;
}

FichelaRowsModel::Change FichelaRowsModel::setContent(std::shared_ptr<const FichelaListIndex> index,
                                                      QList<VisibleFolder> folders, QStringList tags,
                                                      std::optional<QString> selectedTag,
                                                      const QList<int>& changedItems) {
  // Open and closed folders are remembered while their template has fichelas in the list.
  for (auto it = collapsed_.begin(); it != collapsed_.end();)
    it = index->hasTemplate(*it) ? std::next(it) : collapsed_.erase(it);
  const bool newIndex = index.get() != index_.get();
  // The same index and folders (a fichela changed in its slot): the rows stand as they are.
  bool same = !newIndex && !rowsStale_ && folders == folders_ && tags == tags_;
  rowsStale_ = false;
  std::vector<Row> next;
  if (!same) {
    next = buildRows(folders, !tags.isEmpty());
    // The same rows (kind and id at each place): keep them and repaint those whose fichela changed.
    same = next.size() == rows_.size() && tags == tags_;
    for (std::size_t i = 0; same && i < next.size(); ++i) {
      const Row& a = rows_[i];
      const Row& b = next[i];
      if (a.kind != b.kind || a.lastInFolder != b.lastInFolder) {
        same = false;
      } else if (a.kind == Kind::Header) {
        same = folders_[a.folder].templateId == folders[b.folder].templateId;
      } else if (a.kind == Kind::Fichela) {
        same = itemOf(a).fichela.id == index->items()[b.item].fichela.id;
      }
    }
    if (same) rows_ = std::move(next);
  }
  if (same) {
    index_ = std::move(index);
    folders_ = std::move(folders);
    selectedTag_ = std::move(selectedTag);
    rebuildHeaderRows();
    if (newIndex && !rows_.empty()) {
      // Another list whose rows fall in the same places: all repainted, heights measured again.
      Q_EMIT dataChanged(this->index(0), this->index(static_cast<int>(rows_.size()) - 1));
      return Change::Rows;
    }
    if (changedItems.isEmpty()) return Change::None;
    std::vector<std::uint8_t> changed(static_cast<std::size_t>(index_->size()), 0);
    for (const int item : changedItems)
      if (item >= 0 && item < index_->size()) changed[static_cast<std::size_t>(item)] = 1;
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
      const Row& r = rows_[static_cast<std::size_t>(i)];
      if (r.kind == Kind::Fichela && changed[static_cast<std::size_t>(r.item)])
        Q_EMIT dataChanged(this->index(i), this->index(i));
    }
    return Change::Items;
  }

  // Nothing shown before or after: no row to keep.
  if (rows_.empty() || next.empty()) {
    beginResetModel();
    index_ = std::move(index);
    folders_ = std::move(folders);
    tags_ = std::move(tags);
    selectedTag_ = std::move(selectedTag);
    rows_ = std::move(next);
    rebuildHeaderRows();
    endResetModel();
    return Change::Rows;
  }

  // Other rows: the views keep their current row, hover and scroll anchor by the rows' keys.
  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList persistent = persistentIndexList();
  std::vector<RowKey> keys;
  keys.reserve(static_cast<std::size_t>(persistent.size()));
  for (const QModelIndex& i : persistent) keys.push_back(keyOf(rows_[static_cast<std::size_t>(i.row())]));
  index_ = std::move(index);
  folders_ = std::move(folders);
  tags_ = std::move(tags);
  selectedTag_ = std::move(selectedTag);
  rows_ = std::move(next);
  rebuildHeaderRows();
  QModelIndexList moved;
  moved.reserve(persistent.size());
  for (const RowKey& key : keys) {
    const int found = rowOf(key);
    moved << (found < 0 ? QModelIndex() : this->index(found));
  }
  changePersistentIndexList(persistent, moved);
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  return Change::Rows;
}

void FichelaRowsModel::rebuildHeaderRows() {
  headerRows_.clear();
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    const Row& r = rows_[static_cast<std::size_t>(i)];
    if (r.kind == Kind::Header) headerRows_.insert(folders_[r.folder].templateId, i);
  }
}

void FichelaRowsModel::setRowState(bool selectionMode, QSet<QString> selectedIds,
                                   std::optional<QString> printingId) {
  selectionMode_ = selectionMode;
  selected_ = std::move(selectedIds);
  printingId_ = std::move(printingId);
}

void FichelaRowsModel::setTemplate(const QString& templateId, std::optional<LabelTemplate> templ) {
  std::optional<LabelTemplate>& held = templates_[templateId];
  if (held == templ) return;
  held = std::move(templ);
  const QModelIndex header = indexOfFolder(templateId);
  if (header.isValid()) Q_EMIT dataChanged(header, header);
}

void FichelaRowsModel::toggleExpanded(const QString& templateId) {
  if (collapsed_.contains(templateId)) {
    collapsed_.remove(templateId);
  } else {
    collapsed_.insert(templateId);
  }
  rowsStale_ = true;
  QList<VisibleFolder> folders = folders_;
  setContent(index_, std::move(folders), tags_, selectedTag_, {});
}

QModelIndex FichelaRowsModel::indexOfFichela(const QString& fichelaId) const {
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    const Row& r = rows_[static_cast<std::size_t>(i)];
    if (r.kind == Kind::Fichela && itemOf(r).fichela.id == fichelaId) return index(i);
  }
  return {};
}

QModelIndex FichelaRowsModel::indexOfFolder(const QString& templateId) const {
  const int row = headerRows_.value(templateId, -1);
  return row < 0 ? QModelIndex() : index(row);
}

// ----------------------------------------------------------------------------------------------------
// delegate

class FichelaRowDelegate : public QAbstractItemDelegate {
 public:
  explicit FichelaRowDelegate(FichelasFolderList* view) : QAbstractItemDelegate(view), view_(view) {}

  // Row heights hang on the width (tags wrap); each fichela row's is kept until the width or its item
  // changes.
  void forget() { heights_.clear(); }
  // Measures the rows of these items again; gives whether one of them changed its height.
  bool remeasure(const FichelaListIndex& index, const QList<int>& items) {
    bool moved = false;
    for (const int i : items) {
      if (i < 0 || i >= static_cast<int>(heights_.size())) continue;
      int& cached = heights_[static_cast<std::size_t>(i)];
      if (cached < 0) continue;
      const int height = fichelaContentHeight(index.items()[i], width_);
      moved = moved || height != cached;
      cached = height;
    }
    return moved;
  }
  void setBottomPadding(int padding) { bottomPadding_ = padding; }
  int bottomPadding() const { return bottomPadding_; }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    const FichelaRowsModel& model = *view_->rows();
    if (const int width = view_->viewport()->width(); width != width_) {
      width_ = width;
      heights_.clear();
    }
    const int row = index.row();
    const FichelaRowsModel::Row& r = model.row(row);
    int h = 0;
    switch (r.kind) {
      case Kind::Tags: {
        int chips = 0;
        flowChips(model.filterTags(), QPoint(), width_ - 2 * kSide, &chips);
        h = metrics().captionHeight + 8 + chips + 16;
        break;
      }
      case Kind::Header:
        h = headerContentHeight() + (r.lastInFolder ? 1 + kFolderGap : 1);
        break;
      case Kind::Fichela: {
        if (heights_.size() != static_cast<std::size_t>(model.listIndex().items().size()))
          heights_.assign(static_cast<std::size_t>(model.listIndex().items().size()), -1);
        int& cached = heights_[static_cast<std::size_t>(r.item)];
        if (cached < 0) cached = fichelaContentHeight(model.itemOf(r), width_);
        h = cached + (r.lastInFolder ? 1 + kFolderGap : 1);
        break;
      }
    }
    if (isFirst(row)) h += kTop;
    if (row == model.rowCount() - 1) h += bottomPadding_;
    return QSize(1, h);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const FichelaRowsModel& model = *view_->rows();
    const int row = index.row();
    const FichelaRowsModel::Row& r = model.row(row);
    const QRect rect(option.rect.left(), option.rect.top(), view_->viewport()->width(), option.rect.height());
    const RowGeometry g = geometryOf(model, row, rect);
    const bool current = view_->hasFocus() && view_->currentIndex() == index;
    const PartRef hover = view_->hoverIndex_ == index ? view_->hoverPart_ : PartRef{};
    const PartRef pressed = view_->pressIndex_ == index ? view_->pressPart_ : PartRef{};
    const PartRef focus = current && view_->keyboardFocus_ ? view_->keyPart_ : PartRef{};

    painter->save();
    painter->setClipRect(rect);
    painter->setRenderHint(QPainter::Antialiasing);
    const Metrics& m = metrics();

    if (r.kind == Kind::Tags) {
      painter->setFont(m.caption);
      painter->setPen(AppTheme::color(AppTheme::muted));
      painter->drawText(g.caption, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("FILTRAR POR TAG"));
      paintChips(*painter, g.chips, model.filterTags(), model.selectedTag(), hover, pressed, focus);
      painter->restore();
      return;
    }

    // The card: paper with a hairline border and rounded corners, drawn whole and clipped to this row.
    painter->setPen(QPen(AppTheme::color(AppTheme::line), 1));
    painter->setBrush(AppTheme::color(AppTheme::paper));
    painter->drawRoundedRect(QRectF(g.card).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    painter->setPen(Qt::NoPen);
    // Fills inside the card keep its rounded corners.
    QPainterPath inside;
    inside.addRoundedRect(QRectF(g.card).adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);

    auto fill = [&](const QColor& color) {
      painter->save();
      painter->setClipPath(inside, Qt::IntersectClip);
      painter->fillRect(g.content, color);
      painter->restore();
    };

    if (r.kind == Kind::Header) {
      const QString& templateId = model.folders()[r.folder].templateId;
      const bool open = model.isExpanded(templateId);
      if (pressed.part == RowPart::Header) {
        fill(withAlpha(AppTheme::ink, 0.12));
      } else if (hover.part == RowPart::Header) {
        fill(withAlpha(AppTheme::ink, 0.04));
      }
      if (current) fill(withAlpha(AppTheme::accent, 0.06));
      if (!g.divider.isEmpty()) painter->fillRect(g.divider, AppTheme::color(AppTheme::line));
      painter->drawPixmap(g.folderIcon.topLeft() + QPoint(1, 1),
                          appicons::pixmap(open ? AppIcon::FolderOpen : AppIcon::FolderClosed,
                                           AppTheme::color(AppTheme::accent), 22));
      painter->drawPixmap(g.chevron.topLeft(),
                          appicons::pixmap(open ? AppIcon::ChevronUp : AppIcon::ChevronDown,
                                           AppTheme::color(AppTheme::muted), 20));
      painter->setFont(m.title);
      painter->setPen(AppTheme::color(AppTheme::ink));
      painter->drawText(
          g.title, Qt::AlignLeft | Qt::AlignVCenter,
          QFontMetrics(m.title).elidedText(model.folderTitle(r.folder), Qt::ElideRight, g.title.width()));
      painter->setFont(m.subtitle);
      painter->setPen(AppTheme::color(AppTheme::muted));
      painter->drawText(g.subtitle, Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(m.subtitle)
                            .elidedText(model.folderSubtitle(r.folder), Qt::ElideRight, g.subtitle.width()));
      if (focus.part == RowPart::Header) drawFocusRing(*painter, g.content.adjusted(2, 2, -2, -2), 10);
      painter->restore();
      return;
    }

    const FichelaListItem& item = model.itemOf(r);
    const bool selecting = model.selectionMode();
    const bool checked = selecting && model.isSelected(item.fichela.id);
    if (selecting && pressed.part != RowPart::None && pressed.part != RowPart::Tag) {
      fill(withAlpha(AppTheme::ink, 0.10));
    } else if (selecting && hover.part != RowPart::None && hover.part != RowPart::Tag) {
      fill(withAlpha(AppTheme::ink, 0.04));
    }
    if (current) fill(withAlpha(AppTheme::accent, 0.06));
    if (!g.divider.isEmpty()) painter->fillRect(g.divider, AppTheme::color(AppTheme::line));

    if (selecting) paintCheckBox(*painter, g.check, checked, focus.part == RowPart::Check);
    painter->drawPixmap(g.icon.topLeft() + QPoint(1, 1),
                        appicons::pixmap(AppIcon::Document, AppTheme::color(AppTheme::muted), 20));
    painter->setFont(m.name);
    painter->setPen(AppTheme::color(AppTheme::ink));
    painter->drawText(g.name, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(m.name).elidedText(item.fichela.nome, Qt::ElideRight, g.name.width()));
    painter->setFont(m.version);
    painter->setPen(AppTheme::color(AppTheme::muted));
    painter->drawText(g.version, Qt::AlignLeft | Qt::AlignVCenter,
                      QStringLiteral("v%1").arg(item.fichela.numeroVersaoAtual));
    paintChips(*painter, g.chips, item.fichela.tags, model.selectedTag(), hover, pressed, focus);

    if (!selecting) {
      const bool printing = model.isPrinting(item.fichela.id);
      const std::pair<RowPart, std::pair<QRect, AppIcon>> buttons[] = {
          {RowPart::Edit, {g.edit, AppIcon::Edit}},
          {RowPart::Duplicate, {g.duplicate, AppIcon::Copy}},
          {RowPart::Delete, {g.remove, AppIcon::Delete}},
      };
      for (const auto& [part, look] : buttons) {
        const auto& [box, icon] = look;
        if (pressed.part == part || hover.part == part) {
          painter->setPen(Qt::NoPen);
          painter->setBrush(withAlpha(AppTheme::ink, pressed.part == part ? 0.12 : 0.06));
          painter->drawEllipse(QRectF(box));
        }
        painter->drawPixmap(box.center() - QPoint(8, 8),
                            appicons::pixmap(icon, AppTheme::color(AppTheme::muted), 18));
        if (focus.part == part) drawFocusRing(*painter, box, box.height() / 2);
      }
      PrintPillLook pill;
      pill.hover = pillPartOf(hover.part);
      pill.pressed = pillPartOf(pressed.part);
      pill.focus = pillPartOf(focus.part);
      pill.printing = printing;
      pill.ringAngle = view_->ringAngle_;
      paintPrintPill(*painter, g.pill, pill);
    }
    painter->restore();
  }

 private:
  // The tag chips of a row (or of the filter), each with its hover, press and keyboard focus.
  static void paintChips(QPainter& painter, const QList<ChipPlace>& chips, const QStringList& tags,
                         const std::optional<QString>& selectedTag, PartRef hover, PartRef pressed,
                         PartRef focus) {
    for (const ChipPlace& chip : chips) {
      const QString& tag = tags[chip.tag];
      const PartRef part{RowPart::Tag, chip.tag};
      paintChip(painter, chip.rect, tag, selectedTag == tag, hover == part, pressed == part, focus == part);
    }
  }

  static void drawFocusRing(QPainter& painter, const QRect& rect, int radius) {
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(AppTheme::color(AppTheme::ink), 1.5));
    painter.drawRoundedRect(QRectF(rect).adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    painter.restore();
  }

  static void paintCheckBox(QPainter& painter, const QRect& area, bool checked, bool focus) {
    const QRectF box(area.left() + 7, area.top() + 2, 18, 18);
    painter.save();
    if (checked) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(AppTheme::color(AppTheme::accent));
      painter.drawRoundedRect(box, 3, 3);
      painter.drawPixmap(box.topLeft() + QPointF(2, 2), appicons::pixmap(AppIcon::Check, Qt::white, 14));
    } else {
      painter.setPen(QPen(AppTheme::color(AppTheme::muted), 2));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
    }
    if (focus) {
      painter.setPen(QPen(AppTheme::color(AppTheme::ink), 1.5));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(box.adjusted(-3, -3, 3, 3), 5, 5);
    }
    painter.restore();
  }

  FichelasFolderList* view_;
  mutable int width_ = 0;
  int bottomPadding_ = 24;
  mutable std::vector<int> heights_;
};

// ---------------------------------------------------------------------------------------------------- view

FichelasFolderList::FichelasFolderList(cells::Container& container, const FolderListCallbacks& callbacks,
                                       QWidget* parent)
    : QListView(parent), container_(container), callbacks_(callbacks) {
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
  if (newIndex) {
    delegate_->forget();
  } else {
    heightsChanged = delegate_->remeasure(*index, changedItems);
  }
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
    container_.invalidate(templateProvider(id));
    templateSubscriptions_.emplace(
        id, container_.listen(
                templateProvider(id),
                [this, id](const cells::AsyncValue<std::optional<LabelTemplate>>& state) {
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
  // A second press acts like the first: two quick presses on a quantity print twice, as two presses on a
  // button would.
  mousePressEvent(event);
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
    if (part.part == RowPart::Tag && callbacks_.onTagTap) callbacks_.onTagTap(model_->filterTags()[part.tag]);
    return;
  }
  // A copy: the callbacks may change the rows.
  const FichelaListItem item = model_->itemOf(r);
  switch (part.part) {
    case RowPart::Check:
      if (callbacks_.onToggleSelection) callbacks_.onToggleSelection(item.fichela.id);
      return;
    case RowPart::Tag:
      if (callbacks_.onTagTap) callbacks_.onTagTap(item.fichela.tags[part.tag]);
      return;
    case RowPart::Edit:
      if (callbacks_.onOpen) callbacks_.onOpen(item);
      return;
    case RowPart::Duplicate:
      if (callbacks_.onDuplicate) callbacks_.onDuplicate(item);
      return;
    case RowPart::Delete:
      if (callbacks_.onDelete) callbacks_.onDelete(item);
      return;
    case RowPart::More:
      openQuantityMenu(item.fichela.id);
      return;
    default:
      break;
  }
  if (const auto quantity = pillQuantity(pillPartOf(part.part)); quantity && callbacks_.onPrint)
    callbacks_.onPrint(item, *quantity);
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
  if (position < 0 || !callbacks_.onPrint) return;
  const FichelaListItem item = model_->listIndex().items()[position];
  callbacks_.onPrint(item, quantity);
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
