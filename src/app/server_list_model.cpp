/*
 * Holds the server list as a table model without copying its cells. Each parsed list text is kept
 * whole, and each cell is an offset and a length into the text it came from. AppendList parses
 * another text onto the end, and ListOf finds which text a stored row came from. sort only
 * rearranges a map from shown places to stored rows, leaving the cells where they are.
 * ServerListView keeps the keyboard cursor off the address and port columns.
 */
#include "app/server_list_model.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace {

// As a person reads a list: case aside, and runs of digits by their value, so "a9" comes
// before "a10" and "10.0.0.9" before "10.0.0.10".
int NaturalCompare(const QString& a, const QString& b) {
  // Compares one digit run with another by value: leading zeros are skipped, the longer remaining
  // run is the larger, and runs of equal length are compared digit by digit. So "007" and "7" are
  // equal, and the comparison goes on after them.
  qsizetype i = 0;
  qsizetype j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].isDigit() && b[j].isDigit()) {
      qsizetype endA = i;
      qsizetype endB = j;
      while (endA < a.size() && a[endA].isDigit()) ++endA;
      while (endB < b.size() && b[endB].isDigit()) ++endB;
      qsizetype startA = i;
      qsizetype startB = j;
      while (startA + 1 < endA && a[startA].digitValue() == 0) ++startA;
      while (startB + 1 < endB && b[startB].digitValue() == 0) ++startB;
      if (endA - startA != endB - startB) return endA - startA < endB - startB ? -1 : 1;
      for (; startA < endA; ++startA, ++startB) {
        const int da = a[startA].digitValue();
        const int db = b[startB].digitValue();
        if (da != db) return da < db ? -1 : 1;
      }
      i = endA;
      j = endB;
      continue;
    }
    const char32_t ca = a[i].toCaseFolded().unicode();
    const char32_t cb = b[j].toCaseFolded().unicode();
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace

ServerListModel::ServerListModel(QObject* parent) : QAbstractTableModel(parent) {}

bool ServerListModel::AppendList(std::string text) {
  // Offsets and lengths are stored as 32 bits, so a longer text is refused outright.
  if (text.size() > UINT32_MAX) return false;
  const int present = rowCount();
  const size_t base = cells_.size();
  // The parse writes straight into the view's store: no copy of the cells on the way.
  struct Store : ServerListSink {
    Store(std::vector<Span>& cells, size_t base, const char* text)
        : cells(cells), base(base), text(text) {}
    void Expect(size_t count) override { cells.reserve(base + count); }
    void Write(const ServerListCell& cell) override {
      // Each record's row is inserted at the index of the records finished before it, so the
      // new rows follow the present ones in file order.
      const size_t at = base + static_cast<size_t>(cell.row) * kServerListColumns +
                        static_cast<size_t>(cell.column);
      // The store grows by a whole row at a time, from `at` rounded down to its row's start; a
      // row's unwritten or empty cells keep what resize gave them.
      if (at >= cells.size()) cells.resize(at - at % kServerListColumns + kServerListColumns);
      if (!cell.text.empty()) {
        // The cell is stored as an offset from the text's start, not as a pointer, so it stays
        // valid when the text is moved into lists_ below.
        cells[at] = {static_cast<std::uint32_t>(cell.text.data() - text),
                     static_cast<std::uint32_t>(cell.text.size())};
      }
    }
    std::vector<Span>& cells;
    size_t base;
    const char* text;
  } store(cells_, base, text.data());
  // The row limit passed is what remains of kMaxServerListRows after the present rows. On failure
  // the cells written so far are dropped, which leaves the model as it was.
  if (!ParseServerList(text, kMaxServerListRows - present, store)) {
    cells_.resize(base);
    cells_.shrink_to_fit();
    return false;
  }
  const int added = static_cast<int>((cells_.size() - base) / kServerListColumns);
  if (added == 0) return true;
  // A text that gave no rows is not kept, so each kept list begins at a row of its own and lists_
  // stays ordered by firstRow.
  lists_.push_back({std::move(text), present});
  if (!order_.empty()) {
    // When the list is sorted, the new rows are shown after the sorted ones, in file order: with 3
    // rows present and 2 added, places 3 and 4 show stored rows 3 and 4.
    order_.resize(static_cast<size_t>(present + added));
    std::iota(order_.begin() + present, order_.end(), present);
  }
  // The view learns of the rows once they are all there: until then they are not counted.
  beginInsertRows(QModelIndex(), present, present + added - 1);
  rows_ += added;
  endInsertRows();
  return true;
}

const ServerListModel::List& ServerListModel::ListOf(int row) const {
  // Finds the last list whose firstRow is at most `row`: with lists starting at rows 0 and 5, row
  // 7 belongs to the second.
  const auto after = std::upper_bound(lists_.begin(), lists_.end(), row,
                                      [](int r, const List& list) { return r < list.firstRow; });
  return *(after - 1);
}

std::string_view ServerListModel::Cell(int place, int column) const {
  if (place < 0 || place >= rowCount() || column < 0 || column >= kServerListColumns) return {};
  // An empty order_ means shown places are stored rows; otherwise order_ maps each place to its
  // stored row.
  const int row = order_.empty() ? place : order_[static_cast<size_t>(place)];
  const Span span =
      cells_[static_cast<size_t>(row) * kServerListColumns + static_cast<size_t>(column)];
  return std::string_view(ListOf(row).text).substr(span.offset, span.length);
}

int ServerListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int ServerListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kServerListColumns;
}

QVariant ServerListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.model() != this) return {};
  const std::string_view bytes = Cell(index.row(), index.column());
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
    case kBytesRole:
      return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    default:
      return {};
  }
}

QVariant ServerListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
      section < kServerListColumns) {
    return headings_[section];
  }
  return QAbstractTableModel::headerData(section, orientation, role);
}

bool ServerListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                    int role) {
  if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) ||
      section < 0 || section >= kServerListColumns) {
    return false;
  }
  headings_[section] = value.toString();
  Q_EMIT headerDataChanged(orientation, section, section);
  return true;
}

void ServerListModel::sort(int column, Qt::SortOrder order) {
  if (rows_ == 0) return;
  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Persistent indexes are by shown place; they are saved before order_ changes so they can be
  // moved to each row's new place.
  const QModelIndexList before = persistentIndexList();
  std::vector<int> stored(static_cast<size_t>(rows_));
  for (int place = 0; place < rows_; ++place) {
    stored[static_cast<size_t>(place)] =
        order_.empty() ? place : order_[static_cast<size_t>(place)];
  }
  std::vector<int> sorted(stored.size());
  std::iota(sorted.begin(), sorted.end(), 0);
  // An out-of-range column leaves `sorted` as 0, 1, 2, ..., which puts the rows back in file
  // order.
  if (column >= 0 && column < kServerListColumns) {
    // Decoded once per row, not once per comparison.
    std::vector<QString> keys(stored.size());
    // Cleared before the keys are read, so that Cell reads by stored row, which is how both keys
    // and sorted are indexed.
    order_.clear();
    for (size_t row = 0; row < keys.size(); ++row) {
      const std::string_view bytes = Cell(static_cast<int>(row), column);
      keys[row] = QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    // Stable over the stored rows, so rows with equal keys stay in file order, whatever the
    // earlier sort was. Descending order reverses the comparison rather than the result.
    std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) {
      const int c = NaturalCompare(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)]);
      return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
  }
  // Where each stored row is now shown, to move the selection and the current row with it.
  std::vector<int> placeOf(stored.size());
  for (size_t place = 0; place < sorted.size(); ++place) {
    placeOf[static_cast<size_t>(sorted[place])] = static_cast<int>(place);
  }
  order_ = std::move(sorted);
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& index : before) {
    const int row = stored[static_cast<size_t>(index.row())];
    after.append(this->index(placeOf[static_cast<size_t>(row)], index.column()));
  }
  changePersistentIndexList(before, after);
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Tab key navigation is off, so Tab moves the focus out of the table instead of across its cells.
ServerListView::ServerListView(QWidget* parent) : QTableView(parent) { setTabKeyNavigation(false); }

QModelIndex ServerListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  QModelIndex next = QTableView::moveCursor(action, modifiers);
  // The address and port are there for Connect to read, not for the cursor to stop on.
  if (next.isValid() && next.column() >= kColumnIp) {
    const QModelIndex current = currentIndex();
    // Keeps the current column when the cursor may stop on it, or else takes the last such column.
    // So Right pressed in the last column before the address stays where it is.
    const int column =
        current.isValid() && current.column() < kColumnIp ? current.column() : kColumnIp - 1;
    next = model()->index(next.row(), column);
  }
  return next;
}
