#pragma once
// A CII file as a tree for the screens, read as far as it is looked at: the items of the file (the
// headers of its message groups, its messages, trailers) are listed as the view asks for more, and
// what an item holds (a header's fields by name; a message's elements, groups and repetitions,
// named from the definitions where they are known) is read again from where the item begins when
// the item is opened. So a file of a gigabyte opens at once, and what it costs in memory is what
// has been listed and opened. The items are those of edi dump (cii/CiiDump.h); where the file
// breaks the format, the last row says where and why.
#include <QAbstractItemModel>
#include <QColor>
#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cii/CiiDump.h"

namespace edi::ui {

class CiiFileModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Column { kWhatColumn, kNameColumn, kLengthColumn, kValueColumn, kOffsetColumn, kColumnCount };
  using Cells = std::array<QString, kColumnCount>;

  // Reads nothing yet; throws std::runtime_error when the file cannot be opened. layouts names
  // the elements (empty: no names). errorColour: the row where the file breaks the format.
  CiiFileModel(const std::string& path, cii::DumpReader::LayoutLookup layouts, QColor errorColour,
               QObject* parent = nullptr);
  ~CiiFileModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  const std::string& Path() const { return path_; }
  std::uint64_t FileSize() const { return fileSize_; }
  // How far the items are listed, in bytes of the file.
  std::uint64_t ListedBytes() const;
  bool AllListed() const { return ended_; }
  // The items listed (the row of a broken format not counted).
  int ItemCount() const { return static_cast<int>(rows_.size()); }
  // Where a listed item begins, for a reader that reads on from there.
  cii::DumpPosition PositionOf(int row) const;
  // Where the first item not yet listed begins (row ItemCount()).
  cii::DumpPosition ListedEnd() const;
  // The listed item of the row, read again from the file.
  std::optional<cii::DumpItem> ItemAt(int row) const;

  // Lists further items: until count more are listed or the time is up.
  void ListMore(std::size_t count, std::chrono::steady_clock::time_point until);

  // The place of an item's part for a search: -1 the item itself, 0.. its header fields or its
  // message's entries in order.
  static constexpr int kItemItself = -1;
  // The first place after `after` whose name or value (as shown; a message's number, a trailer's
  // count) holds the text (UTF-8, ASCII letters in either case); nullopt when none.
  static std::optional<int> FindIn(const cii::DumpItem& item, std::string_view text, int after);
  // The index of that place of a listed item (its content read and listed when not yet).
  QModelIndex IndexOf(int row, int place);
  // The place an index stands for: its item's row and the place in it.
  std::pair<int, int> PlaceOf(const QModelIndex& index) const;

  // How the screens show an item, an entry and a header field.
  static Cells ItemCells(const cii::DumpItem& item);
  static Cells EntryCells(const cii::DumpEntry& entry);
  static Cells FieldCells(const std::string& name, const std::string& value);

 private:
  struct Node;
  struct Row {
    std::uint64_t offset = 0;
    std::int32_t group = -1;  // the header of the group it is in (into groups_), -1 before any
    cii::DumpItem::Kind kind = cii::DumpItem::Kind::Header;
    bool groupOpen = false;  // inside a message group when it begins
    bool complete = true;
    bool holds = false;        // has fields or entries to open
    std::array<char, 5> text;  // a message's number, a trailer's count
  };

  const Node* NodeOf(const QModelIndex& index) const;
  void LoadContent(int row);
  Cells RowCells(int row) const;

  std::string path_;
  cii::DumpReader::LayoutLookup layouts_;
  QColor errorColour_;
  std::uint64_t fileSize_ = 0;
  std::unique_ptr<cii::CiiInput> frontInput_;
  std::unique_ptr<cii::DumpReader> front_;
  bool ended_ = false;
  bool frontGroupOpen_ = false;  // inside a message group before the next item
  bool reading_ = false;         // a listing or an item's content is being read
  std::optional<cii::DumpResult> failure_;
  std::vector<Row> rows_;
  std::vector<cii::MessageGroupHeader> groups_;
  std::unordered_map<int, std::unique_ptr<Node>> contents_;  // by row, once opened
};

}  // namespace edi::ui
