#pragma once
// Helpers both form controllers and their cells share: the store the forms
// write through, statements over the edited item, the appointment test and
// the form view's transaction ids.
#include <memory>
#include <string>

#include "foundation/Value.h"

namespace tq {

class TQMContext;
class TQMItem;
class TQMDataManager;
class TQMSchemaField;

class FormSupport {
  public:
    // The statement over the item, in the context and its path when given,
    // else in the application's context. An empty statement gives nil.
    static fnd::Value valueForStatement(const std::shared_ptr<TQMItem>& item, const std::string& statement,
                                        const std::shared_ptr<TQMContext>& context = nullptr);

    // The appointment path of activity types.
    static constexpr const char* kAppointmentPath = "/Goal/activityType[Appointment]";
    // Whether the item's schema inherits from "Activity" and its
    // "activityType" value (a dimension or an enumeration, compared by path)
    // is the appointment path: contained in it (containment) or equal to it.
    // Any other value is not an appointment.
    static bool isAppointment(const TQMItem& item, bool containment);

    // The schema field a field dictionary's name shows: a name beginning
    // "h_" through the header schema "SchemaHeader", another in the item's
    // own schema; none for an empty name or an unknown field.
    static std::shared_ptr<TQMSchemaField> schemaFieldForName(const TQMItem& item, const std::string& name);

    // A form view transaction id: the next number of the "transactionId"
    // sequence in base 36 (0-9, A-Z), else a generated identifier.
    static std::string nextTransactionId();
};

}  // namespace tq
