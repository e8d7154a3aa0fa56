// A CII file as a tree, read as far as it is looked at.
#include "ui/CiiFileModel.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "base/ScopedValue.h"

namespace edi::ui {
namespace {

// Items listed at a time when the view asks for more, and the longest such a listing takes.
constexpr std::size_t kBatch = 200;
constexpr std::chrono::milliseconds kBatchTime{60};

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Number(std::uint64_t n) { return QString::number(n); }

const std::string* FieldNamed(const cii::DumpItem& item, const char* name) {
  for (const auto& [n, v] : item.fields) {
    if (n == name) return &v;
  }
  return nullptr;
}

}  // namespace

struct CiiFileModel::Node {
  Node* parent = nullptr;  // null: the content of an item, never shown as an index of its own
  int row = 0;             // among the parent's children
  int itemRow = 0;
  int place = kItemItself;
  Cells cells;
  std::vector<std::unique_ptr<Node>> children;
  std::vector<Node*> byPlace;  // the content only: the node of each place of the item

  Node* Add(Cells c, int p) {
    auto child = std::make_unique<Node>();
    child->parent = this;
    child->row = static_cast<int>(children.size());
    child->itemRow = itemRow;
    child->place = p;
    child->cells = std::move(c);
    children.push_back(std::move(child));
    return children.back().get();
  }
};

CiiFileModel::CiiFileModel(const std::string& path, cii::DumpReader::LayoutLookup layouts, QColor errorColour,
                           QObject* parent)
    : QAbstractItemModel(parent), path_(path), layouts_(std::move(layouts)), errorColour_(errorColour) {
  // Only a regular file (CiiInput): a pipe or a device would keep the reading waiting.
  frontInput_ = cii::CiiInput::OpenFile(path);
  std::error_code ec;
  fileSize_ = std::filesystem::file_size(path, ec);
  if (ec) fileSize_ = 0;
  front_ = std::make_unique<cii::DumpReader>(*frontInput_, layouts_);
}

CiiFileModel::~CiiFileModel() = default;

std::uint64_t CiiFileModel::ListedBytes() const { return frontInput_->Offset(); }

const CiiFileModel::Node* CiiFileModel::NodeOf(const QModelIndex& index) const {
  return static_cast<const Node*>(index.internalPointer());
}

QModelIndex CiiFileModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= kColumnCount) return {};
  if (!parent.isValid()) return row < rowCount() ? createIndex(row, column, nullptr) : QModelIndex();
  const Node* holder = nullptr;
  if (const Node* node = NodeOf(parent)) {
    holder = node;
  } else if (const auto found = contents_.find(parent.row()); found != contents_.end()) {
    holder = found->second.get();
  }
  if (!holder || row >= static_cast<int>(holder->children.size())) return {};
  return createIndex(row, column, holder->children[static_cast<std::size_t>(row)].get());
}

QModelIndex CiiFileModel::parent(const QModelIndex& child) const {
  const Node* node = child.isValid() ? NodeOf(child) : nullptr;
  if (!node) return {};
  const Node* up = node->parent;
  if (!up->parent) return createIndex(node->itemRow, 0, nullptr);
  return createIndex(up->row, 0, up);
}

int CiiFileModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return static_cast<int>(rows_.size()) + (failure_ ? 1 : 0);
  if (parent.column() != 0) return 0;
  if (const Node* node = NodeOf(parent)) return static_cast<int>(node->children.size());
  const auto found = contents_.find(parent.row());
  return found == contents_.end() ? 0 : static_cast<int>(found->second->children.size());
}

int CiiFileModel::columnCount(const QModelIndex&) const { return kColumnCount; }

bool CiiFileModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) return true;
  if (parent.column() != 0) return false;
  if (const Node* node = NodeOf(parent)) return !node->children.empty();
  return parent.row() < ItemCount() && rows_[static_cast<std::size_t>(parent.row())].holds;
}

bool CiiFileModel::canFetchMore(const QModelIndex& parent) const {
  if (!parent.isValid()) return !ended_;
  if (NodeOf(parent) || parent.column() != 0 || parent.row() >= ItemCount()) return false;
  return rows_[static_cast<std::size_t>(parent.row())].holds && !contents_.count(parent.row());
}

void CiiFileModel::fetchMore(const QModelIndex& parent) {
  if (!parent.isValid()) {
    ListMore(kBatch, std::chrono::steady_clock::now() + kBatchTime);
  } else if (canFetchMore(parent)) {
    LoadContent(parent.row());
  }
}

QVariant CiiFileModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kHeadings[kColumnCount] = {"項目", "名称", "長さ", "値", "位置"};
  return section >= 0 && section < kColumnCount ? QString::fromUtf8(kHeadings[section]) : QVariant();
}

QVariant CiiFileModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Node* node = NodeOf(index);
  const bool broken = !node && (index.row() >= ItemCount() || !rows_[static_cast<std::size_t>(index.row())].complete);
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
      const Cells cells = node ? node->cells : RowCells(index.row());
      const QString& text = cells[static_cast<std::size_t>(index.column())];
      if (role == Qt::ToolTipRole && text.isEmpty()) return {};
      return text;
    }
    case Qt::TextAlignmentRole:
      if (index.column() == kLengthColumn || index.column() == kOffsetColumn) {
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
      }
      return {};
    case Qt::ForegroundRole: return broken ? QVariant(errorColour_) : QVariant();
    default: return {};
  }
}

CiiFileModel::Cells CiiFileModel::ItemCells(const cii::DumpItem& item) {
  Cells c;
  c[kOffsetColumn] = Number(item.offset);
  switch (item.kind) {
    case cii::DumpItem::Kind::Header: {
      c[kWhatColumn] = QStringLiteral("ヘッダ");
      const std::string* bpid = FieldNamed(item, "BPID");
      const std::string* kind = FieldNamed(item, "情報区分");
      c[kValueColumn] = QStringLiteral("BPID %1  情報区分 %2").arg(Q(bpid ? *bpid : ""), Q(kind ? *kind : ""));
      break;
    }
    case cii::DumpItem::Kind::Message:
      c[kWhatColumn] = QStringLiteral("メッセージ ") + Q(item.number);
      if (item.longForm) c[kNameColumn] = QStringLiteral("長形式");
      if (item.extendedTags) c[kValueColumn] = QStringLiteral("拡張タグ");
      break;
    case cii::DumpItem::Kind::SkippedMessage:
      c[kWhatColumn] = QStringLiteral("メッセージブロック");
      c[kValueColumn] = QStringLiteral("様式コード 20: 読み飛ばし");
      break;
    case cii::DumpItem::Kind::Trailer:
      c[kWhatColumn] = QStringLiteral("トレーラ");
      c[kValueColumn] = QStringLiteral("メッセージ数 ") + Q(item.messageCount);
      break;
    case cii::DumpItem::Kind::IgnoredBlock:
      c[kWhatColumn] = QStringLiteral("ブロック種別 \"0\"");
      c[kValueColumn] = QStringLiteral("読み飛ばし");
      break;
  }
  return c;
}

CiiFileModel::Cells CiiFileModel::EntryCells(const cii::DumpEntry& e) {
  Cells c;
  c[kNameColumn] = Q(e.name);
  switch (e.kind) {
    case cii::DumpEntry::Kind::Element:
      c[kWhatColumn] = QStringLiteral("タグ ") + QString::number(e.tag);
      c[kLengthColumn] = Number(e.data.size());
      c[kValueColumn] = Q(e.value ? *e.value : e.shown);
      c[kOffsetColumn] = Number(e.offset);
      break;
    case cii::DumpEntry::Kind::Group:
      c[kWhatColumn] = e.extended ? QStringLiteral("グループ ") + QString::number(e.number)
                                  : QStringLiteral("グループ（通常モード）");
      break;
    case cii::DumpEntry::Kind::Repetition:
      c[kWhatColumn] = QStringLiteral("繰返し ") + QString::number(e.number);
      c[kNameColumn].clear();
      break;
    case cii::DumpEntry::Kind::GroupEnd: break;
  }
  return c;
}

CiiFileModel::Cells CiiFileModel::FieldCells(const std::string& name, const std::string& value) {
  Cells c;
  c[kWhatColumn] = Q(name);
  c[kValueColumn] = Q(value);
  return c;
}

CiiFileModel::Cells CiiFileModel::RowCells(int row) const {
  if (row >= ItemCount()) {
    Cells c;
    c[kWhatColumn] = QStringLiteral("形式エラー");
    c[kValueColumn] = QStringLiteral("ここから先はCIIとして読めません (%1)").arg(Q(failure_ ? failure_->reason : ""));
    c[kOffsetColumn] = Number(failure_ ? failure_->offset : 0);
    return c;
  }
  const Row& r = rows_[static_cast<std::size_t>(row)];
  cii::DumpItem item;
  item.kind = r.kind;
  item.offset = r.offset;
  const std::string text(r.text.data(), r.text.size());
  if (r.kind == cii::DumpItem::Kind::Message) item.number = text;
  if (r.kind == cii::DumpItem::Kind::Trailer) item.messageCount = text;
  if (r.kind == cii::DumpItem::Kind::Header && r.group >= 0) {
    const cii::MessageGroupHeader& h = groups_[static_cast<std::size_t>(r.group)];
    item.fields = {{"BPID", cii::BytesToText(cii::SjisView(h.Field(cii::header::Bpid)))},
                   {"情報区分", cii::BytesToText(cii::SjisView(h.Field(cii::header::InfoKind)))}};
  }
  return ItemCells(item);
}

void CiiFileModel::ListMore(std::size_t count, std::chrono::steady_clock::time_point until) {
  // A definition looked up in the database lets the screen's events in while it waits: the view
  // asking for more meanwhile gets nothing, the reading in hand goes on.
  if (ended_ || reading_) return;
  const ScopedValue<bool> reading(reading_, true);
  std::vector<Row> fresh;
  for (std::size_t n = 0; n < count; ++n) {
    std::optional<cii::DumpItem> item = front_->Next();
    if (!item) {
      ended_ = true;
      break;
    }
    Row r;
    r.offset = item->offset;
    r.kind = item->kind;
    r.complete = item->complete;
    r.groupOpen = frontGroupOpen_;
    r.text.fill(' ');
    const std::string& text = item->kind == cii::DumpItem::Kind::Trailer ? item->messageCount : item->number;
    std::copy_n(text.begin(), std::min(text.size(), r.text.size()), r.text.begin());
    if (item->kind == cii::DumpItem::Kind::Header) {
      groups_.push_back(front_->Position().header.value_or(cii::MessageGroupHeader{}));
      r.holds = !item->fields.empty();
      frontGroupOpen_ = true;
    } else {
      r.holds = !item->entries.empty();
      if (item->kind == cii::DumpItem::Kind::Trailer) frontGroupOpen_ = false;
    }
    r.group = static_cast<std::int32_t>(groups_.size()) - 1;
    fresh.push_back(r);
    if (!item->complete) ended_ = true;
    if (ended_ || ((n & 15) == 15 && std::chrono::steady_clock::now() >= until)) break;
  }
  if (!fresh.empty()) {
    beginInsertRows({}, ItemCount(), ItemCount() + static_cast<int>(fresh.size()) - 1);
    rows_.insert(rows_.end(), fresh.begin(), fresh.end());
    endInsertRows();
  }
  if (ended_ && front_->Failure() && !failure_) {
    beginInsertRows({}, ItemCount(), ItemCount());
    failure_ = front_->Failure();
    endInsertRows();
  }
}

cii::DumpPosition CiiFileModel::PositionOf(int row) const {
  const Row& r = rows_[static_cast<std::size_t>(row)];
  cii::DumpPosition p;
  p.offset = r.offset;
  // A header is read over the group before it; everything else inside its own.
  const std::int32_t group = r.kind == cii::DumpItem::Kind::Header ? r.group - 1 : r.group;
  if (group >= 0) p.header = groups_[static_cast<std::size_t>(group)];
  p.groupOpen = r.groupOpen;
  return p;
}

std::optional<cii::DumpItem> CiiFileModel::ItemAt(int row) const {
  if (row < 0 || row >= ItemCount()) return std::nullopt;
  const cii::DumpPosition position = PositionOf(row);
  std::unique_ptr<cii::CiiInput> input = cii::CiiInput::OpenFile(path_);
  if (!input->SeekTo(position.offset)) return std::nullopt;
  cii::DumpReader reader(*input, position, layouts_);
  return reader.Next();
}

void CiiFileModel::LoadContent(int row) {
  if (reading_ || contents_.count(row)) return;
  std::optional<cii::DumpItem> item;
  {
    const ScopedValue<bool> reading(reading_, true);
    try {
      item = ItemAt(row);
    } catch (const std::exception&) {
      // The file went away meanwhile: the item shows nothing.
    }
  }
  auto content = std::make_unique<Node>();
  content->itemRow = row;
  if (item && item->kind == cii::DumpItem::Kind::Header) {
    content->byPlace.resize(item->fields.size(), nullptr);
    for (std::size_t i = 0; i < item->fields.size(); ++i) {
      content->byPlace[i] =
          content->Add(FieldCells(item->fields[i].first, item->fields[i].second), static_cast<int>(i));
    }
  } else if (item) {
    content->byPlace.resize(item->entries.size(), nullptr);
    // The node that holds what stands on each level: the message, then the open repetitions.
    std::vector<Node*> level{content.get()};
    auto holder = [&](int depth) {
      return level[static_cast<std::size_t>(std::clamp(depth, 0, static_cast<int>(level.size()) - 1))];
    };
    for (std::size_t i = 0; i < item->entries.size(); ++i) {
      const cii::DumpEntry& e = item->entries[i];
      const int place = static_cast<int>(i);
      switch (e.kind) {
        case cii::DumpEntry::Kind::Element: content->byPlace[i] = holder(e.depth)->Add(EntryCells(e), place); break;
        case cii::DumpEntry::Kind::Group: {
          Node* group = holder(e.depth)->Add(EntryCells(e), place);
          content->byPlace[i] = group;
          cii::DumpEntry first;
          first.kind = cii::DumpEntry::Kind::Repetition;
          first.number = 1;
          level.resize(static_cast<std::size_t>(std::clamp(e.depth + 1, 1, static_cast<int>(level.size()))));
          level.push_back(group->Add(EntryCells(first), place));
          break;
        }
        case cii::DumpEntry::Kind::Repetition: {
          Node* current = holder(e.depth);
          if (current == content.get()) break;  // no group open: nothing to repeat
          Node* repetition = current->parent->Add(EntryCells(e), place);
          content->byPlace[i] = repetition;
          level[static_cast<std::size_t>(std::clamp(e.depth, 0, static_cast<int>(level.size()) - 1))] = repetition;
          break;
        }
        case cii::DumpEntry::Kind::GroupEnd:
          if (e.depth >= 1 && static_cast<std::size_t>(e.depth) < level.size()) {
            level.resize(static_cast<std::size_t>(e.depth));
          }
          break;
      }
    }
  }
  const int count = static_cast<int>(content->children.size());
  if (count == 0) {
    contents_[row] = std::move(content);
    return;
  }
  beginInsertRows(index(row, 0), 0, count - 1);
  contents_[row] = std::move(content);
  endInsertRows();
}

namespace {

// Whether the text holds the needle, letters of ASCII in either case (the rest as it is).
bool Holds(std::string_view text, std::string_view needle) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

}  // namespace

std::optional<int> CiiFileModel::FindIn(const cii::DumpItem& item, std::string_view text, int after) {
  if (text.empty()) return std::nullopt;
  if (after < kItemItself) {
    const std::string& own = item.kind == cii::DumpItem::Kind::Trailer ? item.messageCount : item.number;
    if (Holds(own, text)) return kItemItself;
  }
  if (item.kind == cii::DumpItem::Kind::Header) {
    for (int i = std::max(0, after + 1); i < static_cast<int>(item.fields.size()); ++i) {
      const auto& [name, value] = item.fields[static_cast<std::size_t>(i)];
      if (Holds(name, text) || Holds(value, text)) return i;
    }
    return std::nullopt;
  }
  for (int i = std::max(0, after + 1); i < static_cast<int>(item.entries.size()); ++i) {
    const cii::DumpEntry& e = item.entries[static_cast<std::size_t>(i)];
    if (e.kind == cii::DumpEntry::Kind::Element && (Holds(e.value ? *e.value : e.shown, text) || Holds(e.name, text))) {
      return i;
    }
    if (e.kind == cii::DumpEntry::Kind::Group && Holds(e.name, text)) return i;
  }
  return std::nullopt;
}

cii::DumpPosition CiiFileModel::ListedEnd() const { return front_->Position(); }

QModelIndex CiiFileModel::IndexOf(int row, int place) {
  if (row < 0 || row >= ItemCount()) return {};
  if (place == kItemItself) return index(row, 0);
  LoadContent(row);
  const auto loaded = contents_.find(row);
  if (loaded == contents_.end()) return index(row, 0);
  const Node* content = loaded->second.get();
  for (int p = std::min(place, static_cast<int>(content->byPlace.size()) - 1); p >= 0; --p) {
    if (const Node* node = content->byPlace[static_cast<std::size_t>(p)]) {
      return createIndex(node->row, 0, const_cast<Node*>(node));
    }
  }
  return index(row, 0);
}

std::pair<int, int> CiiFileModel::PlaceOf(const QModelIndex& index) const {
  if (!index.isValid()) return {-1, kItemItself};
  if (const Node* node = NodeOf(index)) return {node->itemRow, node->place};
  return {index.row(), kItemItself};
}

}  // namespace edi::ui
