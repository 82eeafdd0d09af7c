#pragma once
// The SQL functions every queue connection of the store offers (read-only
// connections do not have them):
//   json_element_index(json, index): the element at the zero-based index of a
//     JSON array when that element is a string; NULL for NULL arguments, text
//     that is no JSON array, other elements and indexes out of range;
//   testFunc(): "oh hai!".
namespace tq {

class SqlDatabase;

bool registerStoreSqlFunctions(SqlDatabase& db);

}  // namespace tq
