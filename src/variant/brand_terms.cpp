/*
 * Maps skervane to its own wording and every other brand to the Tamsel wording.
 */
#include "variant/brand_terms.h"

BrandTerms BrandTerms::forBrand(Brand::Value brand)
{
    if (brand == Brand::skervane)
        return {QStringLiteral("Skervane"), QStringLiteral("Skervane ユーザー")};
    return {QStringLiteral("Tamsel"), QStringLiteral("Tamsel ユーザー")};
}
