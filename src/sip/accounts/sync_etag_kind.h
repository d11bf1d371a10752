#pragma once

// The three stages of the account sync whose ETags the account store keeps, in stage order.
enum class SyncEtagKind { tamselExtension, orgDistributed, personal };
