/* Placeholder: a folder whose classes have not landed yet. */
typedef int kaju_empty_translation_unit;
