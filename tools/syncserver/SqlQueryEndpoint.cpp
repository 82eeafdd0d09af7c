// "POST /tz/api/data/sqlQuery": server-dialect SQL from the client, run on
// the community's relational replica under its authorizer. Statements over a
// stored procedure ("from <name>(...) t") are answered from the dataset's
// canned rows of that procedure, paged by the arguments the client filled in.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <regex>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "syncserver/FormFields.h"
#include "syncserver/RowOrder.h"
#include "syncserver/SyncService.h"

namespace syncserver {

namespace {

// The arguments of a call "name(a, 'b', ...)" starting at `open` (the "("):
// quoted texts unquoted, bare words as written.
std::vector<std::string> procedureArguments(const std::string& sql, std::size_t open, std::size_t* close) {
    // For "(10, 'it''s', , x)" the result is "10", "it's", "" and "x". White space counts only
    // inside quotes.
    std::vector<std::string> out;
    std::string current;
    bool any = false;
    std::size_t i = open + 1;
    for (; i < sql.size(); ++i) {
        const char c = sql[i];
        if (c == '\'') {
            any = true;
            for (++i; i < sql.size(); ++i) {
                if (sql[i] == '\'') {
                    // A doubled quote stands for one quote character and does not end the text.
                    if (i + 1 < sql.size() && sql[i + 1] == '\'') {
                        current += '\'';
                        ++i;
                        continue;
                    }
                    break;
                }
                current += sql[i];
            }
        } else if (c == ',' || c == ')') {
            // `any` tells an empty quoted text from no argument at all: "('')" gives one empty
            // argument, "()" gives none. An empty place before a comma is kept so that later
            // arguments hold their positions.
            if (any || !current.empty() || c == ',') out.push_back(current);
            current.clear();
            any = false;
            if (c == ')') break;
        } else if (!fnd::text::isAsciiSpace(c)) {
            current += c;
            any = true;
        }
    }
    // This is the index of the closing parenthesis, or a position at or past the end when the call
    // is not closed; the caller must compare it with the size before using it.
    if (close) *close = i;
    return out;
}

// This id breaks ties between equal sort values and is what the client's last id is compared with,
// so sorting and paging must both use it.
std::string cannedRowId(const fnd::Value& row) {
    return row["h_clientId"].isNil() ? row["h_id"].stringValue() : row["h_clientId"].stringValue();
}

// The value of a row's column, found without regard to letter case.
fnd::Value columnIgnoringCase(const std::vector<std::pair<std::string, fnd::Value>>& row, const std::string& name) {
    // The first matching column wins; without a match the caller gets a nil value.
    for (const auto& [column, value] : row) {
        if (fnd::text::equalsIgnoringAsciiCase(column, name)) return value;
    }
    return {};
}

}  // namespace

// Fills procedures_ as community folder name, then file name without ".json", then the rows.
// Clearing first makes a reload drop procedures whose files are gone. Unreadable files and those
// that do not hold an array are passed over, leaving their procedure unknown.
void SyncService::loadProcedures(const std::string& folder) {
    procedures_.clear();
    for (const auto& community : fnd::Files::list(folder + "/communities").value_or(std::vector<std::string>{})) {
        const std::string dir = folder + "/communities/" + community + "/procedures";
        for (const auto& file : fnd::Files::list(dir).value_or(std::vector<std::string>{})) {
            // The size test refuses a file named just ".json", which would give a procedure
            // without a name, and keeps the subtraction from wrapping around.
            if (file.size() <= 5 || file.compare(file.size() - 5, 5, ".json") != 0) continue;
            const auto bytes = fnd::Files::readAll(dir + "/" + file);
            if (!bytes) continue;
            const fnd::Value rows = fnd::Json::parse(std::string(bytes->begin(), bytes->end()));
            if (rows.isArray()) procedures_[community][file.substr(0, file.size() - 5)] = rows;
        }
    }
}

void SyncService::createReplicaIndexes(const std::string& folder) {
    for (const auto& community : fnd::Files::list(folder + "/communities").value_or(std::vector<std::string>{})) {
        const auto bytes = fnd::Files::readAll(folder + "/communities/" + community + "/replicaIndexes.json");
        if (!bytes) continue;
        const fnd::Value byType = fnd::Json::parse(std::string(bytes->begin(), bytes->end()));
        if (!byType.isDictionary()) continue;
        for (const auto& [type, indexes] : byType.dictionary()) {
            // Each inner array is one index with its columns in order: {"Task": [["a", "b"],
            // ["c"]]} asks for two indexes on Task, the first over both a and b.
            for (const auto& columns : indexes.array()) {
                std::vector<std::string> names;
                for (const auto& column : columns.array()) names.push_back(column.stringValue());
                data_.replica().addIndex(community, type, names);
            }
        }
    }
}

// Nothing returned means the statement is not over a known procedure of this community, and
// sqlQuery then runs it on the replica. An empty array is an answer: the procedure exists but has
// no rows for this page.
std::optional<fnd::Array> SyncService::procedureRows(const std::string& community, const std::string& sql) {
    const auto known = procedures_.find(community);
    if (known == procedures_.end()) return std::nullopt;
    static const std::regex call(R"(\bfrom\s+([A-Za-z_][A-Za-z0-9_]*)\s*\()", std::regex::icase);
    std::smatch match;
    if (!std::regex_search(sql, match, call)) return std::nullopt;
    const auto procedure = known->second.find(match[1].str());
    if (procedure == known->second.end()) return std::nullopt;

    // (max results, sort field, last key, last id, ascending)
    std::size_t close = 0;
    // The pattern ends with the parenthesis, so the last matched character is where the arguments
    // open. In "select * from f(20)" the match starts at 9 and is 7 long, which gives 15.
    const auto args = procedureArguments(sql, static_cast<std::size_t>(match.position(0) + match.length(0) - 1), &close);
    auto arg = [&args](std::size_t i) { return i < args.size() ? args[i] : std::string(); };
    // A missing or non-numeric argument reads as 0, and a limit of 0 or less leaves the rows
    // unlimited.
    long long limit = std::atoll(arg(0).c_str());
    static const std::regex outerLimit(R"(\blimit\s+(\d+))", std::regex::icase);
    const std::string rest = close < sql.size() ? sql.substr(close) : std::string();
    // Only the text behind the call is searched, so the word "limit" in a quoted argument is not
    // mistaken for the clause. The smaller bound holds: f(50) with "limit 20" gives 20, and so
    // does f(0) with "limit 20".
    if (std::regex_search(rest, match, outerLimit)) {
        const long long outer = std::atoll(match[1].str().c_str());
        limit = limit > 0 ? std::min(limit, outer) : outer;
    }
    const std::string sortField = arg(1);
    const std::string lastKey = arg(2);
    const std::string lastId = arg(3);
    const std::string ascText = fnd::text::asciiUppercase(arg(4));
    // Anything but "false" in any letter case sorts ascending, a missing argument included.
    const int direction = ascText == "FALSE" ? -1 : 1;

    fnd::Array rows = procedure->second.array();
    // Orders by the sort value, then by id, which gives rows with equal values a fixed order
    // across pages. The direction turns both parts, so a descending list is the exact reverse:
    // with equal values, "b" comes before "a".
    auto order = [&](const fnd::Value& value, const std::string& id, const fnd::Value& otherValue,
                     const std::string& otherId) {
        int byValue = compareRowValues(value, otherValue);
        if (byValue == 0) byValue = id.compare(otherId) < 0 ? -1 : (id == otherId ? 0 : 1);
        return byValue * direction;
    };
    // The sort must use the same order as the paging test below; otherwise pages would skip or
    // repeat rows.
    std::stable_sort(rows.begin(), rows.end(), [&](const fnd::Value& a, const fnd::Value& b) {
        return order(a[sortField], cannedRowId(a), b[sortField], cannedRowId(b)) < 0;
    });
    fnd::Array out;
    const bool fromStart = lastKey.empty() && lastId.empty();
    // An empty key with an id is the key of a row without a sort value.
    const fnd::Value key = lastKey.empty() ? fnd::Value::null() : fnd::Value(lastKey);
    // A page takes the rows strictly behind the last key and id. With ("Ash", "a"), ("Elm", "b"),
    // ("Elm", "c") and last row ("Elm", "b"), only "c" follows. The last row itself need not exist
    // any more, since only its position is compared.
    for (const auto& row : rows) {
        if (limit > 0 && static_cast<long long>(out.size()) >= limit) break;
        if (fromStart || order(row[sortField], cannedRowId(row), key, lastId) > 0) out.push_back(row);
    }
    return out;
}

// Checks the community and the item type, then tries the canned procedures, and only then runs the
// SQL on the replica.
HttpResponse SyncService::sqlQuery(const HttpRequest& request, const SessionRecord& session) {
    const NameValues form = parseFormFields(request.body);
    const std::string community = fieldValue(form, "community").value_or("");
    // The empty test is needed on its own: a session without a community and a form without one
    // would otherwise compare equal.
    if (session.community.empty() || community != session.community)
        return errorResponse(403, "forbidden_community", "The statement must name the session's community");
    const std::string sql = fieldValue(form, "query").value_or("");
    const std::string itemType = fieldValue(form, "itemType").value_or("");
    const bool faultBlocks = fieldValue(form, "faultBlocks").value_or("") == "true" && !itemType.empty();
    if (!itemType.empty() && !mayRead(session, itemType))
        return errorResponse(403, "forbidden_statement", "The user may not read " + itemType);

    // An item of the requested type, with its blocks, for a row that names one.
    auto asItem = [&](const std::string& clientId) -> std::optional<fnd::Value> {
        // With nothing returned the caller answers with the plain row. That happens when whole
        // items were not asked for, when the row names no client id, or when data_.item finds no
        // live item of the requested type.
        if (!faultBlocks || clientId.empty()) return std::nullopt;
        return data_.item(community, itemType, clientId);
    };
    fnd::Array out;
    if (auto canned = procedureRows(community, sql)) {
        for (auto& row : *canned) {
            auto item = asItem(row["h_clientId"].stringValue());
            out.push_back(item ? std::move(*item) : std::move(row));
        }
        return HttpResponse::json(200, fnd::Json::write(fnd::Value(std::move(out))).value_or("[]"));
    }
    // The callback lets the replica ask about the types a statement touches, which may be others
    // than the form's itemType.
    const auto result =
        data_.replica().query(community, sql, [&](const std::string& type) { return mayRead(session, type); });
    if (result.outcome == ReplicaResult::Outcome::Forbidden)
        return errorResponse(403, "forbidden_statement", result.message);
    if (result.outcome == ReplicaResult::Outcome::SqlError) return errorResponse(400, "sql_error", result.message);
    out.reserve(result.rows.size());
    for (const auto& row : result.rows) {
        // A statement may spell the column in its own letter case, such as h_clientid, so an exact
        // look-up could miss it.
        if (auto item = asItem(columnIgnoringCase(row, "h_clientId").stringValue())) {
            out.push_back(std::move(*item));
            continue;
        }
        fnd::Value flat = fnd::Dictionary{};
        for (const auto& [column, value] : row) flat.set(column, value);
        out.push_back(std::move(flat));
    }
    return HttpResponse::json(200, fnd::Json::write(fnd::Value(std::move(out))).value_or("[]"));
}

}  // namespace syncserver
