// Addresses of the recognition service's website and of the developer, kept in one place so a
// release can change them.
export const ACCOUNT_ADDRESSES = {
  // where access tokens are issued: the user's recognition section
  tokens: 'https://zentaro.example/account/recognition',
  buy: 'https://zentaro.example/account/recognition/buy',
  website: 'https://zentaro.example',
  feedbackEmail: 'support@zentaro.example',
  developer: 'Зентаро',
};

export function hostName(address: string): string {
  try {
    return new URL(address).host;
  } catch {
    return address;
  }
}
