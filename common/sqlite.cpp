/*
 * Wraps SQLite connections and prepared statements behind Result and Status returns. Connection
 * opens a database with a busy timeout and runs scripts through exec(). cached() lends a reusable
 * statement for each SQL text; the CachedStatement resets the statement and puts it back in that
 * text's idle list when it is destroyed. Statement binds parameters, steps through rows and reads
 * columns in two ways: strict readers give an error text naming the column, while the read_plain
 * overloads only answer yes or no, which suits the fast first pass of a row reader. Closing drops
 * the kept statements before the handle.
 */
#include "common/sqlite.hpp"

#include <sqlite3.h>

#include <limits>
#include <unordered_map>

#include "common/text.hpp"

namespace common::sql {

// The idle statements of each SQL text; a node map, so a text's list stays where it is while
// statements are lent out and other texts come in.
struct Connection::StatementCache {
  struct Hash {
    using is_transparent = void;
    // With is_transparent and equal_to<>, find() takes a string_view directly, so a lookup builds
    // no std::string.
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, std::vector<Statement>, Hash, std::equal_to<>> idle;
};

Connection::Connection() = default;
Connection::Connection(sqlite3* db) : db_(db) {}
Connection::~Connection() { close(); }
// The source keeps neither handle nor cache, so its destructor's close() has nothing to release.
Connection::Connection(Connection&& o) noexcept : db_(std::exchange(o.db_, nullptr)), cache_(std::move(o.cache_)) {}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    // This connection's own kept statements and handle are released before it takes over the
    // other's.
    close();
    db_ = std::exchange(o.db_, nullptr);
    cache_ = std::move(o.cache_);
  }
  return *this;
}

// Finds the idle list for this exact SQL text, creating an empty one on first use, and lends its
// last statement; a new statement is prepared only when the list is empty. The CachedStatement
// keeps a pointer to that list, so the cache must outlive it.
Result<CachedStatement> Connection::cached(std::string_view sql) {
  if (!cache_) cache_ = std::make_unique<StatementCache>();
  auto slot = cache_->idle.find(sql);
  if (slot == cache_->idle.end()) slot = cache_->idle.emplace(std::string(sql), std::vector<Statement>()).first;
  std::vector<Statement>& idle = slot->second;
  if (!idle.empty()) {
    Statement st = std::move(idle.back());
    idle.pop_back();
    return CachedStatement(&idle, std::move(st));
  }
  auto st = Statement::prepare(*this, sql);
  if (!st) return fail(st.error());
  return CachedStatement(&idle, std::move(*st));
}

// The source's home_ becomes null, so its destructor puts nothing back.
CachedStatement::CachedStatement(CachedStatement&& o) noexcept
    : home_(std::exchange(o.home_, nullptr)), statement_(std::move(o.statement_)) {}

CachedStatement::~CachedStatement() {
  // A moved-from object or a statement without a handle is not kept.
  if (!home_ || !statement_.raw()) return;
  // Reset before it waits: a statement left part way through would hold its read open.
  statement_.reset();
  try {
    // The list may need to grow, and growing can throw.
    home_->push_back(std::move(statement_));
  } catch (...) {
    // Out of memory: the statement is finalized here instead of kept.
  }
}

Result<Connection> Connection::open(const std::string& path) {
  sqlite3* db = nullptr;
  // NOMUTEX leaves the connection without SQLite's own locking, so one connection must not be used
  // from two threads at once; URI allows "file:" names with parameters.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The handle may be null when SQLite could not even allocate one; then only the generic text
    // for the code is available.
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return fail(msg);
  }
  // Every connection waits for a lock rather than failing at once: the export thread's own
  // connection (and its closing checkpoint) must not turn a user's write into "database is locked".
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

// Prepares each statement of a script in turn from the tail pointer and steps it to the end,
// discarding any rows. For "CREATE TABLE a(x); INSERT INTO a VALUES(1);" that makes two rounds,
// and the tail is then empty. The first failure returns at once, and the statements before it stay
// applied. The copy gives the NUL-terminated text that a length of -1 needs.
Status Connection::exec(std::string_view sql) {
  std::string text(sql);
  const char* tail = text.c_str();
  while (tail && *tail) {
    sqlite3_stmt* stmt = nullptr;
    const char* next = nullptr;
    // A failed prepare leaves stmt null, so there is nothing to finalize.
    if (sqlite3_prepare_v2(db_, tail, -1, &stmt, &next) != SQLITE_OK) return fail(errmsg());
    tail = next;
    if (!stmt) continue;  // white space or a comment
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
      std::string msg = errmsg();
      sqlite3_finalize(stmt);
      return fail(msg);
    }
    sqlite3_finalize(stmt);
  }
  return {};
}

void Connection::set_busy_timeout(int ms) {
  if (db_) sqlite3_busy_timeout(db_, ms);
}

// Errors travel as text, so a busy failure is recognized only by being equal to SQLite's standard
// text for SQLITE_BUSY.
bool is_busy(std::string_view error) { return error == sqlite3_errstr(SQLITE_BUSY); }

std::string Connection::errmsg() const { return db_ ? sqlite3_errmsg(db_) : "out of memory"; }
// Autocommit is off exactly while an explicit transaction is open.
bool Connection::in_transaction() const { return db_ && !sqlite3_get_autocommit(db_); }
// Rows changed by the most recent INSERT, UPDATE or DELETE on this connection.
int64_t Connection::changes() const { return db_ ? sqlite3_changes64(db_) : 0; }

void Connection::close() {
  // The kept statements go first: the connection closes at once only without statements.
  cache_.reset();
  if (db_) {
    // Where lent statements or other Statements still exist, close_v2 puts off the real close
    // until the last of them is finalized.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

const char* type_name(Type t) {
  switch (t) {
    case Type::Integer: return "Integer";
    case Type::Real: return "Real";
    case Type::Text: return "Text";
    case Type::Blob: return "Blob";
    case Type::Null: return "Null";
  }
  return "Null";
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

// Only the statement changes owner; the source keeps its db_ pointer but no statement.
Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = o.db_;
    stmt_ = std::exchange(o.stmt_, nullptr);
  }
  return *this;
}

// Uses the view's length, so the text need not end in NUL; only the first statement is compiled
// and anything after it is ignored.
Result<Statement> Statement::prepare(const Connection& conn, std::string_view sql) {
  Statement s;
  s.db_ = conn.raw();
  if (!s.db_) return fail("out of memory");
  if (sqlite3_prepare_v2(s.db_, sql.data(), static_cast<int>(sql.size()), &s.stmt_, nullptr) != SQLITE_OK)
    return fail(sqlite3_errmsg(s.db_));
  // Text of only white space or comments compiles to no statement, and that is refused here.
  if (!s.stmt_) return fail("not an error");  // empty SQL
  return s;
}

static Status bind_result(sqlite3* db, int rc) {
  if (rc != SQLITE_OK) return fail(sqlite3_errmsg(db));
  return {};
}

Status Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end before the statement is
  // stepped.
  return bind_result(db_, sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
Status Statement::bind(int index, int64_t number) { return bind_result(db_, sqlite3_bind_int64(stmt_, index, number)); }
Status Statement::bind(int index, double number) { return bind_result(db_, sqlite3_bind_double(stmt_, index, number)); }
Status Statement::bind_null(int index) { return bind_result(db_, sqlite3_bind_null(stmt_, index)); }

// True for each row, false once done; any other code becomes an error carrying the connection's
// message.
Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(sqlite3_errmsg(db_));
}

// Steps to the end and discards the rows, for statements run only for their effect.
Status Statement::run() {
  for (;;) {
    auto r = step();
    if (!r) return fail(r.error());
    if (!*r) break;
  }
  // A write outside a transaction is committed on its own: as much a place to be killed at as the
  // commit of a transaction.
  if (!sqlite3_stmt_readonly(stmt_) && sqlite3_get_autocommit(db_)) crash_point();
  return {};
}

// Rewinds to the start and sets every parameter back to NULL, so a reused statement carries no
// values from its last use.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

// The storage class of the current row's value, which can differ from row to row; it has meaning
// only after step() gave a row.
Type Statement::column_type(int col) const {
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER: return Type::Integer;
    case SQLITE_FLOAT: return Type::Real;
    case SQLITE_TEXT: return Type::Text;
    case SQLITE_BLOB: return Type::Blob;
    default: return Type::Null;
  }
}

std::string Statement::column_name(int col) const {
  const char* n = sqlite3_column_name(stmt_, col);
  return n ? n : "";
}

// For a NULL in column 2 named x: "Invalid column type Null at index: 2, name: x".
std::string Statement::invalid_type(int col) const {
  return "Invalid column type " + std::string(type_name(column_type(col))) + " at index: " + std::to_string(col) +
         ", name: " + column_name(col);
}

// Accepts only the TEXT storage class, with no conversion from numbers, and the bytes must be
// valid UTF-8; embedded NUL bytes are kept, because the length comes from column_bytes.
Result<std::string> Statement::text(int col) const {
  if (col < 0 || col >= column_count()) return fail("Invalid column index: " + std::to_string(col));
  if (column_type(col) != Type::Text) return fail(invalid_type(col));
  // column_text comes before column_bytes, so the count is that of the text just fetched.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  std::string s(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
  if (!is_valid_utf8(s))
    return fail("Conversion error from type Text at index: " + std::to_string(col) + ", invalid utf-8 sequence");
  return s;
}

Result<std::optional<std::string>> Statement::opt_text(int col) const {
  // NULL is tested only for a valid index; a bad index falls through to text() for its index
  // error.
  if (col >= 0 && col < column_count() && column_type(col) == Type::Null) return std::optional<std::string>();
  auto t = text(col);
  if (!t) return fail(t.error());
  return std::optional<std::string>(std::move(*t));
}

Result<int64_t> Statement::i64(int col) const {
  if (col < 0 || col >= column_count()) return fail("Invalid column index: " + std::to_string(col));
  if (column_type(col) != Type::Integer) return fail(invalid_type(col));
  return static_cast<int64_t>(sqlite3_column_int64(stmt_, col));
}

Result<std::optional<int64_t>> Statement::opt_i64(int col) const {
  if (col >= 0 && col < column_count() && column_type(col) == Type::Null) return std::optional<int64_t>();
  auto v = i64(col);
  if (!v) return fail(v.error());
  return std::optional<int64_t>(*v);
}

Result<int32_t> Statement::i32(int col) const {
  auto v = i64(col);
  if (!v) return fail(v.error());
  // 3000000000 in column 1 fails with "Integer 3000000000 out of range at index 1".
  if (*v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
    return fail("Integer " + std::to_string(*v) + " out of range at index " + std::to_string(col));
  return static_cast<int32_t>(*v);
}

Result<std::optional<int32_t>> Statement::opt_i32(int col) const {
  if (col >= 0 && col < column_count() && column_type(col) == Type::Null) return std::optional<int32_t>();
  auto v = i32(col);
  if (!v) return fail(v.error());
  return std::optional<int32_t>(*v);
}

// Accepts INTEGER as well as REAL; integers above 2^53 in size may lose precision in the
// conversion.
Result<double> Statement::f64(int col) const {
  if (col < 0 || col >= column_count()) return fail("Invalid column index: " + std::to_string(col));
  auto t = column_type(col);
  if (t == Type::Integer) return static_cast<double>(sqlite3_column_int64(stmt_, col));
  if (t == Type::Real) return sqlite3_column_double(stmt_, col);
  return fail(invalid_type(col));
}

Result<std::optional<double>> Statement::opt_f64(int col) const {
  if (col >= 0 && col < column_count() && column_type(col) == Type::Null) return std::optional<double>();
  auto v = f64(col);
  if (!v) return fail(v.error());
  return std::optional<double>(*v);
}

// Any nonzero integer is true; text such as "1" and REAL values are refused.
Result<bool> Statement::boolean(int col) const {
  auto v = i64(col);
  if (!v) return fail(v.error());
  return *v != 0;
}

Result<std::optional<bool>> Statement::opt_boolean(int col) const {
  if (col >= 0 && col < column_count() && column_type(col) == Type::Null) return std::optional<bool>();
  auto v = boolean(col);
  if (!v) return fail(v.error());
  return std::optional<bool>(*v);
}

// The same checks as text(), without building an error text; `into` is changed only when the read
// succeeds.
bool Statement::read_plain(int col, std::string& into) const {
  if (col < 0 || col >= column_count() || sqlite3_column_type(stmt_, col) != SQLITE_TEXT) return false;
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  // A null pointer is read as an empty text of length zero.
  const std::string_view text(p ? p : "", p ? static_cast<size_t>(sqlite3_column_bytes(stmt_, col)) : 0);
  if (!is_valid_utf8(text)) return false;
  into.assign(text);
  return true;
}

bool Statement::read_plain(int col, int64_t& into) const {
  if (col < 0 || col >= column_count() || sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return false;
  into = static_cast<int64_t>(sqlite3_column_int64(stmt_, col));
  return true;
}

// The same range as i32(), so plain and strict reads agree on which values they refuse.
bool Statement::read_plain(int col, int32_t& into) const {
  int64_t v = 0;
  if (!read_plain(col, v) || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return false;
  into = static_cast<int32_t>(v);
  return true;
}

bool Statement::read_plain(int col, double& into) const {
  if (col < 0 || col >= column_count()) return false;
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER: into = static_cast<double>(sqlite3_column_int64(stmt_, col)); return true;
    case SQLITE_FLOAT: into = sqlite3_column_double(stmt_, col); return true;
    default: return false;
  }
}

bool Statement::read_plain(int col, bool& into) const {
  int64_t v = 0;
  if (!read_plain(col, v)) return false;
  into = v != 0;
  return true;
}

namespace {
// NULL gives none; any other value reads as the plain kind.
template <class T>
bool read_plain_optional(const Statement& st, int col, std::optional<T>& into) {
  // A NULL empties the optional; any other value is emplaced first so the plain read has somewhere
  // to go, and a refusal can leave `into` engaged with a default.
  if (col >= 0 && col < st.column_count() && sqlite3_column_type(st.raw(), col) == SQLITE_NULL) {
    into.reset();
    return true;
  }
  if (!into) into.emplace();
  return st.read_plain(col, *into);
}
}  // namespace

bool Statement::read_plain(int col, std::optional<std::string>& into) const {
  return read_plain_optional(*this, col, into);
}
bool Statement::read_plain(int col, std::optional<int64_t>& into) const {
  return read_plain_optional(*this, col, into);
}
bool Statement::read_plain(int col, std::optional<int32_t>& into) const {
  return read_plain_optional(*this, col, into);
}
bool Statement::read_plain(int col, std::optional<double>& into) const { return read_plain_optional(*this, col, into); }
bool Statement::read_plain(int col, std::optional<bool>& into) const { return read_plain_optional(*this, col, into); }

Result<std::string> Statement::blob(int col) const {
  if (col < 0 || col >= column_count()) return fail("Invalid column index: " + std::to_string(col));
  auto t = column_type(col);
  // TEXT is also accepted and returned as its stored bytes, with no UTF-8 check; an empty value
  // gives a null pointer and reads as empty.
  if (t != Type::Blob && t != Type::Text) return fail(invalid_type(col));
  const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
  return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
}

}  // namespace common::sql
